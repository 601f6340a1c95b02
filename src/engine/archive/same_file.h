#pragma once
// Whether two PC files are copies of each other as far as the archive levels care: both open for
// reading, with equal last-write times and equal sizes (low 32 bits).

#include <string_view>

namespace dab::engine {

bool SameFile(std::u16string_view first, std::u16string_view second);

}  // namespace dab::engine
