#include "ui/common/Symbols.h"

#include "engine/Log.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace pelmix {
namespace {

// Files are compiled in under :/symbols/ (ui/common/CMakeLists.txt lists the same files).
const std::vector<std::pair<std::string_view, std::string_view>> kTable = {
    // Zone actions.
    {"minus", "dash-lg"},
    {"rectangle.lefthalf.inset.filled.arrow.left", "arrow-left-square-fill"},
    {"rectangle.righthalf.inset.filled.arrow.right", "arrow-right-square-fill"},
    {"square.and.pencil", "pencil-square"},
    {"playpause.fill", "play-circle-fill"},
    {"forward.end.fill", "skip-end-fill"},
    {"backward.end.fill", "skip-start-fill"},
    {"speaker.wave.3.fill", "volume-up-fill"},
    {"speaker.wave.1.fill", "volume-down-fill"},
    {"speaker.slash.fill", "volume-mute-fill"},
    {"arrow.up.forward.app", "box-arrow-up-right"},
    {"square.2.layers.3d.fill", "layers-fill"},
    {"eye.slash", "eye-slash"},
    // Privacy Guard overlay.
    {"mic.slash", "mic-mute"},
    {"mic", "mic"},
    {"video.slash", "camera-video-off"},
    {"video", "camera-video"},
    {"rectangle.on.rectangle.slash", "window-x"},
    // Menu bar, calibration, feedback, settings.
    {"hand.tap", "hand-index"},
    {"hand.tap.fill", "hand-index-fill"},
    {"hand.raised.slash", "pause-circle"},
    {"hand.raised.fill", "universal-access-circle"},
    {"eye.slash.fill", "eye-slash-fill"},
    {"scope", "bullseye"},
    {"gearshape", "gear"},
    {"power", "power"},
    {"questionmark.circle", "question-circle"},
    {"exclamationmark.triangle.fill", "exclamation-triangle-fill"},
    {"arrow.down.circle.fill", "arrow-down-circle-fill"},
    {"arrow.uturn.backward", "arrow-counterclockwise"},
    {"xmark", "x-lg"},
    {"checkmark", "check-lg"},
    {"checkmark.circle", "check-circle"},
    {"checkmark.circle.fill", "check-circle-fill"},
    {"exclamationmark.circle.fill", "exclamation-circle-fill"},
    {"rectangle.split.2x2", "grid"},
    {"rectangle.stack", "collection"},
    {"chart.bar.xaxis", "bar-chart"},
    {"waveform.path.ecg", "activity"},
    {"lock.shield", "shield-lock"},
    {"waveform.badge.minus", "soundwave"},
    {"trash", "trash"},
    {"gyroscope", "compass"},
    {"accessibility", "universal-access-circle"},
    {"keyboard", "keyboard"},
    {"safari", "browser-firefox"},
    {"doc.on.doc", "files"},
    {"ellipsis.circle", "three-dots"},
    {"largecircle.fill.circle", "record-circle"},
    {"circle", "circle"},
    {"magnifyingglass", "search"},
    {"app", "app"},
    // Profiles.
    {"laptopcomputer", "laptop"},
    {"table.furniture", "person-workspace"},
    {"lamp.desk", "lamp"},
    {"studentdesk", "mortarboard"},
    {"figure.seated.side", "person"},
    // bootstrap-icons has no sofa and no bed: what is done on the one and what stands beside the other, each
    // unlike every other profile symbol (a television read as a television, moon and stars as the moon).
    {"sofa", "controller"},
    {"chair.lounge", "sunglasses"},
    {"bed.double", "alarm"},
    {"house", "house"},
    {"building.2", "buildings"},
    {"briefcase", "briefcase"},
    {"books.vertical", "bookshelf"},
    {"cup.and.saucer", "cup-hot"},
    {"fork.knife", "egg-fried"},
    {"airplane", "airplane"},
    {"tram", "train-lightrail-front"},
    {"car", "car-front"},
    {"tree", "tree"},
    {"beach.umbrella", "umbrella"},
    {"moon", "moon"},
};

QByteArray fileBytes(const QString& file) {
    // Read once per file; the set of files is small and fixed.
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(file);
    if (it == cache.end()) {
        QFile in(":/symbols/" + file + ".svg");
        it = cache.insert(file, in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray());
    }
    return *it;
}

void noteMissing(std::string_view name) {
    static std::mutex lock;
    static std::set<std::string, std::less<>> logged;
    std::lock_guard guard(lock);
    if (logged.insert(std::string(name)).second)
        Log::app().error("No symbol image for %{public}s; drawing the fallback", std::string(name));
}

// Parsed symbols by name and colour (without its alpha), so a new size does not parse SVG text again. Main thread
// only; bounded by dropping everything when it grows past what the windows use.
QSvgRenderer& rendererFor(std::string_view name, const QColor& color) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const QString key = QString::fromUtf8(name.data(), qsizetype(name.size())) + '|' + color.name(QColor::HexRgb);
    auto it = cache.find(key);
    if (it == cache.end()) {
        if (cache.size() > 512)
            cache.clear();
        it = cache.insert(key, std::make_shared<QSvgRenderer>(symbolSvg(name, color)));
    }
    return **it;
}

} // namespace

std::optional<QString> symbolFile(std::string_view name) {
    for (const auto& [symbol, file] : kTable)
        if (symbol == name)
            return QString::fromLatin1(file.data(), static_cast<qsizetype>(file.size()));
    return std::nullopt;
}

const std::vector<std::pair<std::string_view, std::string_view>>& symbolTable() {
    return kTable;
}

QByteArray symbolSvg(std::string_view name, const QColor& color) {
    auto file = symbolFile(name);
    if (!file) {
        noteMissing(name);
        file = symbolFile(kFallbackSymbol);
    }
    QByteArray svg = fileBytes(*file);
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    return svg;
}

namespace {

// The largest rectangle of the symbol's shape inside `box`, centred.
QRectF fittedSymbolRect(QSvgRenderer& renderer, const QRectF& box) {
    QSizeF size = renderer.defaultSize();
    if (size.isEmpty())
        size = QSizeF(16, 16);
    size.scale(box.size(), Qt::KeepAspectRatio);
    return {box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height()};
}

} // namespace

QPixmap symbolPicture(std::string_view name, const QColor& color, QSize pixels) {
    // Main thread only, like the renderers; bounded by dropping everything when it grows past what the windows
    // use (a few dozen symbols at a few sizes).
    static auto& cache = *new QHash<QString, QPixmap>; // kept until exit: pixmaps outlive no application
    if (pixels.isEmpty())
        return {};
    const QString key = QString::fromUtf8(name.data(), qsizetype(name.size())) + '|' + color.name(QColor::HexRgb) +
                        '|' + QString::number(pixels.width()) + 'x' + QString::number(pixels.height());
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QPixmap picture(pixels);
    picture.fill(Qt::transparent);
    QSvgRenderer& renderer = rendererFor(name, QColor(color.rgb()));
    if (renderer.isValid()) {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, fittedSymbolRect(renderer, QRectF(QPointF(0, 0), QSizeF(pixels))));
    }
    if (cache.size() > 256)
        cache.clear();
    cache.insert(key, picture);
    return picture;
}

void paintSymbol(QPainter& painter, const QRectF& box, std::string_view name, const QColor& color) {
    if (box.width() <= 0 || box.height() <= 0)
        return;
    QSvgRenderer& renderer = rendererFor(name, QColor(color.rgb()));
    if (!renderer.isValid())
        return;
    const QRectF target = fittedSymbolRect(renderer, box);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::lround(target.width() * ratio)), int(std::lround(target.height() * ratio)));
    QPixmap picture = symbolPicture(name, color, pixels);
    if (picture.isNull())
        return;
    picture.setDevicePixelRatio(ratio);
    // The SVG carries the colour without its alpha; the painter applies that.
    painter.save();
    painter.setOpacity(painter.opacity() * color.alphaF());
    const QSizeF logical = QSizeF(pixels) / ratio;
    const QRectF placed(target.center().x() - logical.width() / 2, target.center().y() - logical.height() / 2,
                        logical.width(), logical.height());
    if (painter.transform().type() > QTransform::TxTranslate)
        painter.setRenderHint(QPainter::SmoothPixmapTransform); // scaled (a popping capsule): resampled smoothly
    painter.drawPixmap(placed, picture, QRectF(picture.rect()));
    painter.restore();
}

QPixmap symbolPixmap(std::string_view name, const QColor& color, int side, qreal devicePixelRatio) {
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, QRectF(0, 0, side, side), name, color);
    return pixmap;
}

} // namespace pelmix
