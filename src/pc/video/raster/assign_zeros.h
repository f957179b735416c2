// Clearing a vector of plain records to a new size, shared by the adapter model and its
// raster.
#pragma once
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

// Makes `v` hold `n` elements of zero bytes: the ones it keeps cleared in one go, where a
// fill would store element by element (each store checked under the sanitizers); the
// ones it gains come zero from the resize.
template <typename T>
void assign_zeros(std::vector<T>& v, size_t n)
{
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t kept = std::min(v.size(), n);
    if (kept != 0) memset(v.data(), 0, kept * sizeof(T));
    v.resize(n);
}
