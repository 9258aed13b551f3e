#include "panel/key_pictures.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace panel {
namespace {

// The white-key pictures are 9 x 32; the lower 14 rows span every column, and in the upper rows
// the key is narrowed by 3 columns where a black key sits. A one-pixel outline follows the step.
constexpr int WhiteWidth = 9;
constexpr int WhiteHeight = 32;
constexpr int LowerRows = 14;
constexpr int NotchColumns = 3;

bool NarrowedLeft(KeyShape shape) {
    return shape == SHAPE_NOTCH_LEFT || shape == SHAPE_NOTCH_BOTH;
}
bool NarrowedRight(KeyShape shape) {
    return shape == SHAPE_NOTCH_RIGHT || shape == SHAPE_NOTCH_BOTH;
}

// Columns from the left.
std::vector<OutlineLine> OutlineColumns(KeyShape shape) {
    if (shape == SHAPE_BLACK) return {};
    std::vector<OutlineLine> lines{{0, false}, {WhiteWidth - 1, true}};
    if (NarrowedLeft(shape)) lines.push_back({NotchColumns, false});
    if (NarrowedRight(shape)) lines.push_back({WhiteWidth - 1 - NotchColumns, true});
    return lines;
}

// Rows from the bottom: the bottom and top edges and the step under the narrowed part.
std::vector<OutlineLine> OutlineRows(KeyShape shape) {
    if (shape == SHAPE_BLACK) return {};
    std::vector<OutlineLine> lines{{0, false}, {WhiteHeight - 1, true}};
    if (NarrowedLeft(shape) || NarrowedRight(shape)) lines.push_back({LowerRows - 1, true});
    return lines;
}

// Inside the white key's outline, in source pixels from the bottom-left.
bool InsideWhiteKey(KeyShape shape, int x, int y) {
    if (x < 0 || x >= WhiteWidth || y < 0 || y >= WhiteHeight) return false;
    if (y < LowerRows) return true;
    return (!NarrowedLeft(shape) || x >= NotchColumns) &&
           (!NarrowedRight(shape) || x < WhiteWidth - NotchColumns);
}

bool WhiteFace(KeyShape shape, int x, int y) {
    if (!InsideWhiteKey(shape, x, y)) return false;
    return InsideWhiteKey(shape, x - 1, y) && InsideWhiteKey(shape, x + 1, y) &&
           InsideWhiteKey(shape, x, y - 1) && InsideWhiteKey(shape, x, y + 1);
}

// Source rows counted from the top, as QImage has them, for target rows from the top.
std::vector<int> RowsFromTop(int sourceHeight, int targetHeight,
                             const std::vector<OutlineLine>& up) {
    std::vector<OutlineLine> down;
    for (const OutlineLine& line : up)
        down.push_back({sourceHeight - 1 - line.index, !line.keepsLast});
    return StretchAxis(sourceHeight, targetHeight, down);
}

}  // namespace

std::vector<int> StretchAxis(int sourceLength, int targetLength,
                             const std::vector<OutlineLine>& lines) {
    std::vector<int> map(static_cast<size_t>(std::max(targetLength, 0)));
    if (sourceLength <= 0) return map;
    for (int t = 0; t < targetLength; ++t) {
        map[static_cast<size_t>(t)] =
            static_cast<int>(static_cast<int64_t>(t) * sourceLength / targetLength);
    }
    if (targetLength <= sourceLength) return map;
    for (const OutlineLine& line : lines) {
        if (line.index < 0 || line.index >= sourceLength) continue;
        // The target pixels t with t * n / N == index: [ceil(index N / n), ceil((index+1) N / n)).
        const auto first = static_cast<int>(
            (static_cast<int64_t>(line.index) * targetLength + sourceLength - 1) / sourceLength);
        const auto end = static_cast<int>(
            (static_cast<int64_t>(line.index + 1) * targetLength + sourceLength - 1) /
            sourceLength);
        const int kept = line.keepsLast ? end - 1 : first;
        const int neighbour =
            std::clamp(line.keepsLast ? line.index - 1 : line.index + 1, 0, sourceLength - 1);
        for (int t = first; t < end; ++t) {
            if (t != kept) map[static_cast<size_t>(t)] = neighbour;
        }
    }
    return map;
}

QImage StretchKeyPicture(const QImage& source, KeyShape shape, const Size& size) {
    if (source.isNull() || size.cx <= 0 || size.cy <= 0) return {};
    const QImage from = source.convertToFormat(QImage::Format_RGB32);
    const std::vector<int> columns = StretchAxis(from.width(), size.cx, OutlineColumns(shape));
    const std::vector<int> rows = RowsFromTop(from.height(), size.cy, OutlineRows(shape));
    QImage picture(size.cx, size.cy, QImage::Format_RGB32);
    for (int y = 0; y < size.cy; ++y) {
        const auto* in =
            reinterpret_cast<const QRgb*>(from.constScanLine(rows[static_cast<size_t>(y)]));
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.cx; ++x) out[x] = in[columns[static_cast<size_t>(x)]];
    }
    return picture;
}

QRegion KeyFaceRegion(KeyShape shape, const Size& size) {
    if (size.cx <= 0 || size.cy <= 0) return {};
    if (shape == SHAPE_BLACK) {
        // A rim of black stays round a played black key, so it still reads as a black key.
        const int side = std::max(1, size.cx / 5);
        const int bottom = std::max(1, size.cx / 4);
        if (size.cx <= 2 * side || size.cy <= bottom) return QRegion(0, 0, size.cx, size.cy);
        return QRegion(side, 0, size.cx - 2 * side, size.cy - bottom);
    }
    const std::vector<int> columns = StretchAxis(WhiteWidth, size.cx, OutlineColumns(shape));
    const std::vector<int> rows = RowsFromTop(WhiteHeight, size.cy, OutlineRows(shape));
    // Rows with the same runs of face pixels make one band of rectangles.
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> bandRuns;
    int bandTop = 0;
    auto closeBand = [&](int end) {
        for (const auto& [x0, x1] : bandRuns)
            rects.emplace_back(x0, bandTop, x1 - x0, end - bandTop);
    };
    for (int y = 0; y < size.cy; ++y) {
        const int sourceY = WhiteHeight - 1 - rows[static_cast<size_t>(y)];
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < size.cx; ++x) {
            if (!WhiteFace(shape, columns[static_cast<size_t>(x)], sourceY)) continue;
            if (!runs.empty() && runs.back().second == x) {
                runs.back().second = x + 1;
            } else {
                runs.emplace_back(x, x + 1);
            }
        }
        if (y == 0 || runs != bandRuns) {
            closeBand(y);
            bandRuns = std::move(runs);
            bandTop = y;
        }
    }
    closeBand(size.cy);
    QRegion region;
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

}  // namespace panel
