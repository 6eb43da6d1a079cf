/*
 * Keeps the viewer's picture of the remote screen as one 32-bit image and tracks which rectangles
 * of it changed since the last takeDirty. Tile strips from a TileGrid reach it in one of two ways:
 * writeStrip copies a strip's pixels into its tiles, while placeStrip, region and markStrip find
 * the strip's area, hand out a view into the image and then flag the tiles. Decoded 4:2:0 video
 * frames go through drawFrame, which checks the frame, scales it when its size differs from the
 * canvas, and converts it to the image on several threads. reset must come first: until it gets an
 * acceptable size, the image is empty and every drawing call does nothing.
 */
#include "viewer/ScreenCanvas.h"

#include "platform/Log.h"
#include "viewer/ParallelWork.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <libyuv.h>

namespace viewer {
namespace {

// Every decoded frame comes from the console's stream, which it may send without end: each kind of
// frame refused is held to a few lines a second.
constexpr int kFrameLinesPerSecond = 3;

// Each kind of refused frame has its own limiter of three lines a second, so a flood of one kind
// cannot use up the other kind's lines.
platform::LogRateLimit& inconsistentFrameLog() {
    static platform::LogRateLimit limit(kFrameLinesPerSecond);
    return limit;
}

platform::LogRateLimit& conversionLog() {
    static platform::LogRateLimit limit(kFrameLinesPerSecond);
    return limit;
}

} // namespace

// The bounds are half-open, so rectangles that only touch do not intersect: {0,0,10,10} and
// {10,0,5,5} fail at 10 < 10. An empty rectangle intersects nothing.
bool CanvasRect::intersects(const CanvasRect& other) const {
    return !empty() && !other.empty() && x < other.x + other.width && other.x < x + width &&
           y < other.y + other.height && other.y < y + height;
}

// The old dirty list is cleared first, so rectangles from the previous size never reach takeDirty.
void ScreenCanvas::reset(int width, int height) {
    m_dirty = {};
    if (!isAcceptableCanvas(width, height)) {
        m_image = streaming::PlainImage();
        return;
    }
    m_image = streaming::PlainImage(width, height);
    addDirty({0, 0, width, height});
}

// Merging only looks at the last rectangle. Past kMaxDirtyRects the whole list, new rectangle
// included, collapses into one bounding box, which keeps the list short at the cost of redrawing
// more.
void ScreenCanvas::addDirty(const CanvasRect& rect) {
    if (rect.empty())
        return;
    if (!m_dirty.empty()) {
        // A strip's tiles arrive left to right along one row: each extends the rectangle before it.
        CanvasRect& last = m_dirty.back();
        // For example, last {0,0,64,32} followed by {64,0,64,32} becomes {0,0,128,32}.
        if (last.y == rect.y && last.height == rect.height && last.x + last.width == rect.x) {
            last.width += rect.width;
            return;
        }
        if (rect.x >= last.x && rect.y >= last.y && rect.x + rect.width <= last.x + last.width &&
            rect.y + rect.height <= last.y + last.height)
            return;
    }
    if (m_dirty.size() < kMaxDirtyRects) {
        m_dirty.push_back(rect);
        return;
    }
    // As sums, right and bottom are exclusive edges, so the rebuilt box's width is right - left.
    int left = rect.x, top = rect.y, right = rect.x + rect.width, bottom = rect.y + rect.height;
    for (const CanvasRect& r : m_dirty) {
        left = std::min(left, r.x);
        top = std::min(top, r.y);
        right = std::max(right, r.x + r.width);
        bottom = std::max(bottom, r.y + r.height);
    }
    m_dirty.assign(1, CanvasRect{left, top, right - left, bottom - top});
}

// The swap leaves the canvas with an empty list for the next batch of changes.
CanvasRegion ScreenCanvas::takeDirty() {
    CanvasRegion dirty;
    dirty.swap(m_dirty);
    return dirty;
}

// A grid sized for another canvas is ignored. The tiles are taken as lying left to right in the
// strip, each starting where the one before ended. Any part of a tile that the strip does not
// cover is filled with zeros, and every tile is still flagged and marked dirty. For example, with
// a strip 100 pixels wide and tiles 64 wide, the first tile copies 64 pixels a row and the second
// copies 36 and zeros 28.
void ScreenCanvas::writeStrip(TileGrid& grid, const std::vector<std::int32_t>& indexes, int count,
                              const streaming::ImageView& strip) {
    if (m_image.isEmpty() || grid.canvasWidth() != width() || grid.canvasHeight() != height())
        return;
    const bool stripUsable = strip.isValid();
    std::int64_t x = 0;
    for (int i = 0; i < count; ++i) {
        ScreenPartData& tile = grid.tile(static_cast<std::size_t>(indexes[static_cast<std::size_t>(i)]));
        const int tileLeft = static_cast<int>(tile.m_rect.left);
        const int tileTop = static_cast<int>(tile.m_rect.top);
        const int tileWidth = static_cast<int>(tile.m_rect.getWidth());
        const int tileHeight = static_cast<int>(tile.m_rect.getHeight());
        // The part of the strip over this tile: (x, 0, tile size) cut to the strip's bounds.
        const std::int64_t copyWidth =
            stripUsable ? std::clamp<std::int64_t>(strip.width - x, 0, tileWidth) : 0;
        const int copyHeight = stripUsable ? std::min(strip.height, tileHeight) : 0;
        const std::size_t rowBytes = static_cast<std::size_t>(tileWidth) * streaming::kBytesPerPixel;
        const std::size_t copyBytes = static_cast<std::size_t>(copyWidth) * streaming::kBytesPerPixel;
        for (int row = 0; row < tileHeight; ++row) {
            std::uint8_t* out = m_image.row(tileTop + row) +
                                static_cast<std::ptrdiff_t>(tileLeft) * streaming::kBytesPerPixel;
            std::size_t done = 0;
            if (row < copyHeight && copyBytes > 0) {
                std::memcpy(out, strip.row(row) + x * streaming::kBytesPerPixel, copyBytes);
                done = copyBytes;
            }
            if (done < rowBytes)
                std::memset(out + done, 0, rowBytes - done);
        }
        tile.m_bInit = true;
        tile.m_bRefreshed = true;
        addDirty({tileLeft, tileTop, tileWidth, tileHeight});
        x += tileWidth;
    }
}

// With no tiles, the answer is the default placement. Otherwise area is the tiles' bounding box.
StripPlacement ScreenCanvas::placeStrip(const TileGrid& grid, const std::vector<std::int32_t>& indexes,
                                        int count) {
    StripPlacement place;
    if (count < 1)
        return place;
    std::int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    bool inOneRow = true;
    std::int64_t nextLeft = 0;
    for (int i = 0; i < count; ++i) {
        const CRect& r = grid.tile(static_cast<std::size_t>(indexes[static_cast<std::size_t>(i)])).m_rect;
        if (i == 0)
            nextLeft = r.left;
        // A tile stays in one row only if it starts at the previous tile's right edge and shares
        // the top and bottom found so far. Since top and bottom are running extremes, this means
        // it shares them with every tile before it.
        inOneRow = inOneRow && r.left == nextLeft && (i == 0 || (r.top == top && r.bottom == bottom));
        nextLeft = r.right;
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
    }
    // Tiles lie inside a grid that fits an int-sized canvas.
    place.area = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                  static_cast<int>(bottom - top)};
    place.inOneRow = inOneRow;
    return place;
}

// The checks compare width against width() - x rather than adding x + width, so large values
// cannot overflow. A rectangle that falls partly outside the image gets an empty region.
PixelRegion ScreenCanvas::region(const CanvasRect& rect) {
    if (m_image.isEmpty() || rect.empty() || rect.x < 0 || rect.y < 0 || rect.width > width() - rect.x ||
        rect.height > height() - rect.y)
        return {};
    return {m_image.row(rect.y) + static_cast<std::ptrdiff_t>(rect.x) * streaming::kBytesPerPixel, rect.width,
            rect.height, m_image.stride()};
}

// Flags the tiles and marks them dirty the same way writeStrip does, but leaves the pixels
// untouched.
void ScreenCanvas::markStrip(TileGrid& grid, const std::vector<std::int32_t>& indexes, int count) {
    for (int i = 0; i < count; ++i) {
        ScreenPartData& tile = grid.tile(static_cast<std::size_t>(indexes[static_cast<std::size_t>(i)]));
        tile.m_bInit = true;
        tile.m_bRefreshed = true;
        addDirty({static_cast<int>(tile.m_rect.left), static_cast<int>(tile.m_rect.top),
                  static_cast<int>(tile.m_rect.getWidth()), static_cast<int>(tile.m_rect.getHeight())});
    }
}

// Returns 0, or the nonzero status of a band that failed. The status is atomic because the bands
// run at the same time.
int ScreenCanvas::convertInBands(const std::uint8_t* y, int lumaStride, const std::uint8_t* u,
                                 const std::uint8_t* v, int chromaStride, int width, int height) {
    // A whole picture per frame: its rows are converted on several threads at once, each band
    // starting on an even row so it reads its own chroma rows.
    std::atomic<int> failure{0};
    runInParallel(kParallelPieces, [&](std::size_t piece) {
        const RowBand band = rowBand(height, kParallelPieces, piece);
        if (band.end <= band.first)
            return;
        // This holds only because each band starts on an even row, as stated above.
        const std::ptrdiff_t chromaRow = band.first / 2;
        const int status = libyuv::I420ToARGB(
            y + static_cast<std::ptrdiff_t>(band.first) * lumaStride, lumaStride,
            u + chromaRow * chromaStride, chromaStride, v + chromaRow * chromaStride, chromaStride,
            m_image.row(band.first), static_cast<int>(m_image.stride()), width, band.end - band.first);
        if (status != 0)
            failure.store(status);
    });
    return failure.load();
}

// The whole canvas is marked dirty only on success. An empty canvas, an inconsistent frame or a
// failed conversion answers false and marks nothing.
bool ScreenCanvas::drawFrame(const streaming::H264DecodeData& frame, int shownWidth, int shownHeight) {
    if (m_image.isEmpty())
        return false;
    // Rounds up, so a 1919-pixel width needs 960 chroma bytes a row.
    const int chromaWidth = (frame.width + 1) / 2;
    const bool consistent =
        streaming::isValidImageSize({frame.width, frame.height}) && frame.stride[0] >= frame.width &&
        frame.stride[1] >= chromaWidth &&
        frame.y.size() >=
            static_cast<std::size_t>(frame.stride[0]) * static_cast<std::size_t>(frame.height) &&
        frame.u.size() >= static_cast<std::size_t>(frame.stride[1]) *
                              static_cast<std::size_t>(streaming::chromaRows(frame.height)) &&
        frame.v.size() >= static_cast<std::size_t>(frame.stride[1]) *
                              static_cast<std::size_t>(streaming::chromaRows(frame.height));
    if (!consistent) {
        inconsistentFrameLog().logf("[ZQ]Decoded frame %dx%d is inconsistent; not shown", frame.width,
                                    frame.height);
        return false;
    }
    // The sender's size when it fits the picture, the whole picture otherwise.
    const int srcWidth = shownWidth > 0 && shownWidth <= frame.width ? shownWidth : frame.width;
    // For example, shownWidth 1366 on a frame 1376 wide keeps 1366, while 0 or 1400 falls back to
    // 1376. The source is cut from the top-left corner of the frame.
    const int srcHeight = shownHeight > 0 && shownHeight <= frame.height ? shownHeight : frame.height;
    const int w = width();
    const int h = height();
    int status = 0;
    // Same size: the frame is converted straight into the image with no scaling.
    if (srcWidth == w && srcHeight == h) {
        status = convertInBands(frame.y.data(), frame.stride[0], frame.u.data(), frame.v.data(),
                                frame.stride[1], w, h);
    } else {
        // Scale in 4:2:0 first (a third of the bytes of the 32-bit picture), then convert once.
        const int cw = (w + 1) / 2;
        const std::size_t lumaBytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        const std::size_t chromaBytes = static_cast<std::size_t>(cw) * static_cast<std::size_t>((h + 1) / 2);
        // m_scaled is reused from frame to frame. For w=1366 and h=768, cw is 683, luma takes
        // 1,049,088 bytes and each chroma plane 262,272, for a total of 1,573,632.
        m_scaled.resize(lumaBytes + 2 * chromaBytes);
        std::uint8_t* y = m_scaled.data();
        std::uint8_t* u = y + lumaBytes;
        std::uint8_t* v = u + chromaBytes;
        status = libyuv::I420Scale(frame.y.data(), frame.stride[0], frame.u.data(), frame.stride[1],
                                   frame.v.data(), frame.stride[1], srcWidth, srcHeight, y, w, u, cw, v, cw,
                                   w, h, libyuv::kFilterBilinear);
        if (status == 0)
            status = convertInBands(y, w, u, v, cw, w, h);
    }
    if (status != 0) {
        conversionLog().logf("[ZQ]Frame conversion failed: %d", status);
        return false;
    }
    addDirty({0, 0, w, h});
    return true;
}

} // namespace viewer
