#include "platform/clipboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/screen.hpp"

namespace platform {
namespace {
QClipboard* board() {
    return display_open() ? QGuiApplication::clipboard() : nullptr;
}
} // namespace

bool put_clipboard_text(std::string_view latin1) {
    QClipboard* c = board();
    if (!c) return false;
    c->setText(QString::fromLatin1(latin1.data(), qsizetype(latin1.size())));
    return true;
}

std::optional<std::string> clipboard_text() {
    QClipboard* c = board();
    if (!c || !c->mimeData() || !c->mimeData()->hasText()) return std::nullopt;
    const QString text = c->text();
    std::string out;
    out.reserve(std::size_t(text.size()));
    for (QChar ch : text)
        out.push_back(ch.unicode() < 256 ? char(ch.unicode()) : '?');
    return out;
}

bool clipboard_has_text() {
    QClipboard* c = board();
    return c && c->mimeData() && c->mimeData()->hasText();
}

bool put_clipboard_image(std::span<const std::uint32_t> pixels, int width, int height) {
    QClipboard* c = board();
    if (!c || width <= 0 || height <= 0 || pixels.size() < std::size_t(width) * std::size_t(height))
        return false;
    QImage img(reinterpret_cast<const uchar*>(pixels.data()), width, height, qsizetype(width) * 4,
               QImage::Format_RGBX8888);
    c->setImage(img.copy());
    return true;
}

bool clipboard_has_image() {
    QClipboard* c = board();
    return c && c->mimeData() && c->mimeData()->hasImage();
}

} // namespace platform
