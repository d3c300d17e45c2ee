// The pixel size an image file's header gives, as the host reads it when a
// file is inserted into a container.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fmx::host::detail {

enum class ImageFormat { Jpeg, Png, Gif, Bmp };

struct PixelSize {
    int16_t width = 0;
    int16_t height = 0;
};

// Nothing when the bytes do not begin like an image of that format or give
// no size SIZE can hold (1 to 32,767 pixels each way).
std::optional<PixelSize> readPixelSize(ImageFormat format, std::string_view bytes);

}  // namespace fmx::host::detail
