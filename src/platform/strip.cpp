// The strip's labels and line edit, children of the canvas.
#include "platform/strip.hpp"

#include <iterator>
#include <memory>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>

#include "base/colour_word.hpp"
#include "platform/messages.hpp"

namespace platform {

QWidget* host_canvas_widget();
bool host_keyin_key(const QKeyEvent& event, bool down);
/// A key handed on as the canvas hands on its own.
void host_canvas_key(const QKeyEvent& event, bool down);
std::unique_ptr<QKeyEvent> host_key_event(KeyCode code, bool down, bool num_lock, std::uint32_t modifiers,
                                          bool repeat);

namespace {

QColor colour_of(std::uint32_t c) {
    const base::Rgb8 rgb = base::unpack_rgb(c);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QFont strip_font() {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(13);
    return f;
}

/// A field: its text, and a one-pixel white frame just outside its box.
class FieldLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* e) override {
        QLabel::paintEvent(e);
        QPainter p(this);
        p.setPen(Qt::white);
        p.drawRect(0, 0, width() - 1, height() - 1);
    }
};

class KeyinEdit : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    static bool is_editing_key(const QKeyEvent& e) {
        return e.key() == Qt::Key_Left || e.key() == Qt::Key_Right || e.key() == Qt::Key_Backspace ||
               e.key() == Qt::Key_Delete || e.key() == Qt::Key_Home || e.key() == Qt::Key_End;
    }
    /// Without a prompt the line is not there to edit: the keys that would move or delete in it,
    /// End and Backspace too, are the program's, as on the canvas. Typed characters still come as
    /// the line's, so that what is typed ahead of a prompt reaches it.
    bool hands_on(const QKeyEvent& e) const {
        return !isVisible() && (is_editing_key(e) || e.text().isEmpty());
    }
    bool event(QEvent* e) override {
        // Accelerators with Ctrl stay the menu's, apart from the line's own Ctrl+A and Ctrl+E.
        if (e->type() == QEvent::ShortcutOverride) {
            auto* k = static_cast<QKeyEvent*>(e);
            if ((k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && k->key() != Qt::Key_A &&
                k->key() != Qt::Key_E) {
                e->ignore();
                return false;
            }
        }
        return QLineEdit::event(e);
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (hands_on(*e)) {
            host_canvas_key(*e, true);
            return;
        }
        const QByteArray text = e->text().toLatin1();
        const bool editing_key = is_editing_key(*e);
        // The keys that steer the views are the program's before they are the line's.
        if (host_keyin_key(*e, true)) return;
        if (editing_key || text.isEmpty()) {
            // A key that moves in a message or deletes from it takes the message up for editing.
            if (editing_key) message_shown = false;
            QLineEdit::keyPressEvent(e);
            return;
        }
        for (char c : text) {
            Message m;
            m.kind = MessageKind::keyin_char;
            m.a = std::uint8_t(c);
            post(m);
        }
    }
    void keyReleaseEvent(QKeyEvent* e) override {
        if (hands_on(*e))
            host_canvas_key(*e, false);
        else if (!host_keyin_key(*e, false))
            QLineEdit::keyReleaseEvent(e);
    }
    void focusInEvent(QFocusEvent* e) override {
        QLineEdit::focusInEvent(e);
        post_focus(true);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        post_focus(false);
    }

  public:
    /// The line shows a message of the program's, not a line being typed: the next character typed
    /// replaces it.
    bool message_shown = false;

  private:
    static void post_focus(bool gained) {
        Message m;
        m.kind = MessageKind::keyin_focus;
        m.a = gained ? 1 : 0;
        post(m);
    }
};

struct StripState {
    QWidget* parent = nullptr;
    QWidget* band = nullptr;
    QLabel* labels[4] = {};
    KeyinEdit* edit = nullptr;
};

StripState& T() {
    static StripState state;
    return state;
}

/// The strip's widgets, made on the canvas at first use; null while there is no canvas.
StripState* ready() {
    auto& t = T();
    QWidget* canvas = host_canvas_widget();
    if (!canvas) return nullptr;
    if (t.parent == canvas) return &t;
    t.parent = canvas;
    t.band = new QWidget(canvas);
    t.band->setAutoFillBackground(true);
    t.band->hide();
    for (auto*& l : t.labels) {
        l = new FieldLabel(canvas);
        l->setFont(strip_font());
        l->setAutoFillBackground(true);
        l->setContentsMargins(1, 1, 1, 1);
        l->setMargin(0);
        l->setIndent(2);
        l->setTextFormat(Qt::PlainText);
        l->hide();
    }
    t.edit = new KeyinEdit(canvas);
    t.edit->setFont(strip_font());
    t.edit->setFrame(false);
    t.edit->setTextMargins(2, 0, 2, 0);
    t.edit->hide();
    return &t;
}

Qt::Alignment alignment(Align a) {
    switch (a) {
    case Align::centre:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case Align::right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case Align::left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

QString latin(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

/// A field is one line high: a text that ends in a line break (as progress reports do) would otherwise
/// be laid out as two lines centred in the box, with the top of the first cut off. Line breaks at the
/// end are dropped; one inside the text shows as a space.
QString one_line(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    QString line = latin(s);
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return line;
}

/// Message field `index` (0..3), or null for another index or while there is no canvas.
QLabel* label_at(int index) {
    if (index < 0 || index >= int(std::size(T().labels))) return nullptr;
    StripState* t = ready();
    return t ? t->labels[index] : nullptr;
}

/// The key-in line, or null while there is no canvas.
KeyinEdit* keyin_edit() {
    StripState* t = ready();
    return t ? t->edit : nullptr;
}

} // namespace

int strip_text_height() {
    return QFontMetrics(strip_font()).height() + 2;
}

int strip_text_width(std::string_view latin1) {
    return QFontMetrics(strip_font()).horizontalAdvance(latin(latin1));
}

void strip_place_band(int y, int height) {
    if (StripState* t = ready()) t->band->setGeometry(0, y, t->parent->width(), height);
}

void label_place(int index, int x, int y, int width, int height) {
    if (QLabel* l = label_at(index)) l->setGeometry(x - 1, y - 1, width + 2, height + 2);
}
void label_set_text(int index, std::string_view text, Align align) {
    QLabel* l = label_at(index);
    if (!l) return;
    l->setAlignment(alignment(align));
    l->setText(one_line(text));
}
std::string label_text(int index) {
    const QLabel* l = label_at(index);
    return l ? l->text().toLatin1().toStdString() : std::string();
}
void label_set_colours(int index, std::uint32_t text, std::uint32_t background) {
    QLabel* l = label_at(index);
    if (!l) return;
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour_of(text));
    p.setColor(QPalette::Window, colour_of(background));
    l->setPalette(p);
}
void label_show(int index, bool shown) {
    QLabel* l = label_at(index);
    StripState* t = ready();
    if (!l || !t) return;
    // The band lies under the fields and the line edit, over the canvas's own picture.
    t->band->setVisible(shown);
    t->band->lower();
    l->setVisible(shown);
    if (shown) l->raise();
}
bool label_shown(int index) {
    const QLabel* l = label_at(index);
    return l && l->isVisible();
}
void label_geometry(int index, int& x, int& y, int& width, int& height) {
    x = y = width = height = 0;
    const QLabel* l = label_at(index);
    if (!l) return;
    const QRect r = l->geometry().adjusted(1, 1, -1, -1);
    x = r.x();
    y = r.y();
    width = r.width();
    height = r.height();
}

void keyin_place(int x, int y, int width, int height) {
    if (KeyinEdit* e = keyin_edit()) e->setGeometry(x, y, width, height);
}
void keyin_show(bool shown) {
    KeyinEdit* e = keyin_edit();
    if (!e) return;
    // A hidden line keeps no keyboard: the canvas takes it.
    const bool had_focus = e->hasFocus();
    e->setVisible(shown);
    if (shown) e->raise();
    if (!shown && had_focus)
        if (QWidget* canvas = host_canvas_widget()) canvas->setFocus();
}
bool keyin_shown() {
    const KeyinEdit* e = keyin_edit();
    return e && e->isVisible();
}
void keyin_set_text(std::string_view text) {
    if (KeyinEdit* e = keyin_edit()) {
        e->setText(one_line(text));
        e->message_shown = false;
    }
}
void keyin_show_message(std::string_view text) {
    if (KeyinEdit* e = keyin_edit()) {
        e->setText(one_line(text));
        e->message_shown = true;
    }
}
std::string keyin_text() {
    const KeyinEdit* e = keyin_edit();
    return e ? e->text().toLatin1().toStdString() : std::string();
}
bool keyin_message_shown() {
    const KeyinEdit* e = keyin_edit();
    return e && e->message_shown;
}
void keyin_set_align(Align align) {
    if (KeyinEdit* e = keyin_edit()) e->setAlignment(alignment(align));
}
void keyin_set_colours(std::uint32_t text, std::uint32_t background) {
    KeyinEdit* e = keyin_edit();
    if (!e) return;
    QPalette p = e->palette();
    p.setColor(QPalette::Text, colour_of(text));
    p.setColor(QPalette::Base, colour_of(background));
    e->setPalette(p);
}
void keyin_focus() {
    if (KeyinEdit* e = keyin_edit()) e->setFocus();
}
void keyin_insert(char c) {
    // Control characters are not text; the line ignores them as any line edit would.
    constexpr uchar first_printable = 32, delete_char = 127;
    KeyinEdit* e = keyin_edit();
    if (!e || uchar(c) < first_printable || uchar(c) == delete_char) return;
    if (e->message_shown) e->clear();
    e->message_shown = false;
    e->insert(QString(QChar(uchar(c))));
}
void keyin_home() {
    if (KeyinEdit* e = keyin_edit()) {
        e->home(false);
        e->message_shown = false;
    }
}
void keyin_end() {
    if (KeyinEdit* e = keyin_edit()) {
        e->end(false);
        e->message_shown = false;
    }
}
void keyin_geometry(int& x, int& y, int& width, int& height) {
    x = y = width = height = 0;
    const KeyinEdit* e = keyin_edit();
    if (!e) return;
    const QRect r = e->geometry();
    x = r.x();
    y = r.y();
    width = r.width();
    height = r.height();
}

void inject_keyin_text(std::string_view latin1) {
    KeyinEdit* e = keyin_edit();
    if (!e) return;
    constexpr char ctrl_a = 1, ctrl_e = 5, escape = 27;
    for (char c : latin1) {
        const int key = c == '\r' ? Qt::Key_Return : c == escape ? Qt::Key_Escape : Qt::Key_unknown;
        const Qt::KeyboardModifiers mods =
            (c == ctrl_a || c == ctrl_e) ? Qt::ControlModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, key, mods, QString(QChar(uchar(c))));
        QCoreApplication::sendEvent(e, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, QString(QChar(uchar(c))));
        QCoreApplication::sendEvent(e, &release);
    }
}

void inject_keyin_key(KeyCode key, bool down, bool num_lock, std::uint32_t modifiers, bool repeat) {
    KeyinEdit* e = keyin_edit();
    if (!e) return;
    const std::unique_ptr<QKeyEvent> event = host_key_event(key, down, num_lock, modifiers, repeat);
    QCoreApplication::sendEvent(e, event.get());
}

void strip_set_background(std::uint32_t colour) {
    StripState* t = ready();
    if (!t) return;
    QPalette band = t->band->palette();
    band.setColor(QPalette::Window, colour_of(colour));
    t->band->setPalette(band);
    for (auto* l : t->labels) {
        QPalette p = l->palette();
        p.setColor(QPalette::Window, colour_of(colour));
        l->setPalette(p);
    }
}

} // namespace platform
