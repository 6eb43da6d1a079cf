// What an area of a window (or of the root: a screenshot) shows, read back from the X server. Any
// thread that owns the connection.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace testsupport {

// Every pixel of the area as 0xRRGGBB, rows packed (32-bit pixels, as Xvfb keeps them at depths 24
// and 32); empty unless the server answers with the whole area.
inline std::vector<std::uint32_t> xcbPixels(xcb_connection_t* connection, xcb_drawable_t drawable, int x,
                                            int y, int width, int height) {
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable,
                                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                          static_cast<std::uint16_t>(width),
                                          static_cast<std::uint16_t>(height), ~0u),
                            nullptr),
        &std::free);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (!image ||
        static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < count * sizeof(std::uint32_t))
        return {};
    std::vector<std::uint32_t> pixels(count);
    std::memcpy(pixels.data(), xcb_get_image_data(image.get()), count * sizeof(std::uint32_t));
    for (std::uint32_t& pixel : pixels)
        pixel &= 0xFFFFFFu;
    return pixels;
}

} // namespace testsupport
