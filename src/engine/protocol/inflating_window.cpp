#include "engine/protocol/inflating_window.h"

#include <zlib.h>

#include <algorithm>

namespace dab::engine {
namespace {

// What one step inflates at least: small enough to be nothing beside the lists, large enough
// that the window moves rarely.
constexpr std::size_t kStep = std::size_t{256} << 10;

}  // namespace

struct InflatingWindow::Stream {
  z_stream z{};
  bool open = false;
  ~Stream() {
    if (open) inflateEnd(&z);
  }
};

InflatingWindow::InflatingWindow(std::vector<BYTE> compressed, std::size_t length)
    : compressed_(std::move(compressed)), stream_(std::make_unique<Stream>()), length_(length) {
  stream_->open = inflateInit(&stream_->z) == Z_OK;
  stream_->z.next_in = compressed_.data();
  stream_->z.avail_in = static_cast<uInt>(compressed_.size());
}

InflatingWindow::~InflatingWindow() = default;

std::size_t InflatingWindow::Pin(std::size_t from) {
  const std::size_t earlier = pin_;
  pin_ = from;
  return earlier;
}

bool InflatingWindow::Hold(std::size_t from, std::size_t count, const BYTE** bytes) {
  if (from > length_ || count > length_ - from || from < base_) return false;
  if (from + count > base_ + window_.size()) {
    // What lies before the read position (and the pin) is let go before the window grows.
    const std::size_t keep = std::max(base_, std::min(from, pin_));
    if (keep > base_) {
      const std::size_t drop = std::min(keep - base_, window_.size());
      window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
      base_ += drop;
    }
    if (!InflateMore(from + count)) return false;
  }
  *bytes = window_.data() + (from - base_);
  return true;
}

bool InflatingWindow::InflateMore(std::size_t upTo) {
  if (!stream_->open) return false;
  const std::size_t target = std::min(length_, std::max(upTo, base_ + window_.size() + kStep));
  while (base_ + window_.size() < upTo) {
    const std::size_t had = window_.size();
    window_.resize(target - base_);
    z_stream& z = stream_->z;
    z.next_out = window_.data() + had;
    z.avail_out = static_cast<uInt>(window_.size() - had);
    const int status = inflate(&z, Z_NO_FLUSH);
    window_.resize(window_.size() - z.avail_out);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK) return false;
  }
  return base_ + window_.size() >= upTo;
}

}  // namespace dab::engine
