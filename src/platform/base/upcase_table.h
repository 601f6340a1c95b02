#pragma once
// The upper-case mapping of every BMP code unit, by which names are compared without regard to
// case (the simple mapping Windows applies), built once.

#include <array>

namespace dab::text::detail {

const std::array<char16_t, 65536>& UpcaseTable();

}  // namespace dab::text::detail
