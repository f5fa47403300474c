#pragma once
// Zero-filled memory taken straight from the kernel: a page costs nothing until it is written,
// and all of it goes back when the owner goes, whatever the allocator would have kept.

#include <cstddef>
#include <optional>

namespace common {

/// Move-only owner of one anonymous private mapping.
class MappedBuffer {
 public:
  /// `size` zero bytes; absent when the kernel refuses the mapping.
  static std::optional<MappedBuffer> create(std::size_t size);

  MappedBuffer(const MappedBuffer&) = delete;
  MappedBuffer& operator=(const MappedBuffer&) = delete;
  MappedBuffer(MappedBuffer&& other) noexcept;
  MappedBuffer& operator=(MappedBuffer&& other) noexcept;
  ~MappedBuffer();

  char* data() const { return data_; }

 private:
  MappedBuffer(char* data, std::size_t size) : data_(data), size_(size) {}
  void unmap();

  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace common
