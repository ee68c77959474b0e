#pragma once
// Text that holds a secret while it is being put together: every buffer it gives back to the
// heap, on growth or at the end, is wiped first, and so is the object itself. For building
// strings whose final form the caller wipes.

#include <memory>
#include <string>

#include "common/platform.h"

template <class T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() = default;
  template <class U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    SecureWipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const TWipingAllocator<U>&) const noexcept {
    return true;
  }
};

class TSecretText : public std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>> {
 public:
  using Base = std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>>;
  using Base::Base;
  using Base::operator=;
  TSecretText(const TSecretText&) = default;
  TSecretText& operator=(const TSecretText&) = default;
  // A short text lives inside the object, where no allocator sees it.
  ~TSecretText() { SecureWipe(data(), capacity()); }

  // The text as a plain string in one allocation of its exact size (no growth leaves copies).
  std::string Plain() const { return std::string(data(), size()); }
};
