/*
 * Ties an anonymous mapping to a single owner: create maps it, a move hands over pointer and size
 * together, and both the destructor and move assignment give it back through unmap.
 */
#include "common/mapped_buffer.h"

#include <sys/mman.h>

#include <utility>

namespace common {

std::optional<MappedBuffer> MappedBuffer::create(std::size_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return std::nullopt;
  return MappedBuffer(static_cast<char*>(data), size);
}

MappedBuffer::MappedBuffer(MappedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedBuffer& MappedBuffer::operator=(MappedBuffer&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedBuffer::~MappedBuffer() {
  unmap();
}

void MappedBuffer::unmap() {
  // A moved-from object holds null, so destroying it unmaps nothing.
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace common
