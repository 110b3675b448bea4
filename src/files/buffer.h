// The file layer's buffers.
#pragma once

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace qk {

// Buffers whose bytes are always written before they are read: growing one
// leaves the new room as it comes, so that only the pages a file's bytes
// reach are ever touched (a zeroed megabyte costs its page faults on every
// open).
template <typename T>
struct UnsetRoom : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetRoom<U>;
  };
  UnsetRoom() = default;
  template <typename U>
  UnsetRoom(const UnsetRoom<U>&) {}
  template <typename U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <typename T>
using Buffer = std::vector<T, UnsetRoom<T>>;

}  // namespace qk
