#pragma once
// Catalogues built into the program, found by resource number.

#include <cstdint>
#include <optional>
#include <span>

std::optional<std::span<const uint8_t>> FindCatalogueResource(int32_t resourceID);
