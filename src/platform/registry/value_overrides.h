#pragma once
// Values that this process reads in place of the stored ones (see reg::SetValueOverride).

#include <optional>
#include <span>

#include "platform/registry/registry_store.h"

namespace dab::reg::detail {

// The override of value `name` of the key `id`, when one is set for it. `store` resolves the
// overridden keys' paths.
std::optional<StoredValue> OverriddenValue(Store& store, KeyId id, std::u16string_view name);

}  // namespace dab::reg::detail
