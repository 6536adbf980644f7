#include "platform/dialogs.hpp"
#include "platform/stop_request.hpp"

#include <deque>
#include <map>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariant>

#include "base/bytes.hpp"
#include "platform/screen.hpp"

namespace platform {

QWidget* host_frame_widget();

namespace {

QString latin(std::string_view s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}
std::string latin_of(const QString& s) {
    return s.toLatin1().toStdString();
}

class Dialog;

struct DialogState {
    std::deque<std::int32_t> answers;
    std::vector<std::string> scripted_texts;
    std::vector<BoxKind> scripted_kinds;
    std::map<int, Dialog*> dialogs;
    int next = 1;
    bool keep_open = false;
    QDialog* help = nullptr;
};

DialogState& D() {
    static DialogState state;
    return state;
}

class Dialog : public QDialog {
  public:
    int handle = 0;
    bool modal_run = false;
    DialogCallbacks callbacks;
    std::map<int, QWidget*> items;

    explicit Dialog(QWidget* parent) : QDialog(parent) {}

  protected:
    void moveEvent(QMoveEvent* e) override {
        QDialog::moveEvent(e);
        if (callbacks.moved) callbacks.moved(handle);
    }
    void changeEvent(QEvent* e) override {
        QDialog::changeEvent(e);
        if (e->type() == QEvent::ActivationChange && callbacks.activated)
            callbacks.activated(handle, isActiveWindow());
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if ((e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) && callbacks.focus) {
            const QVariant id = watched->property("dialog_item");
            if (id.isValid()) callbacks.focus(handle, id.toInt(), e->type() == QEvent::FocusIn);
        }
        return QDialog::eventFilter(watched, e);
    }
    void reject() override {
        if (modal_run) {
            done(int(Answer::cancel));
            return;
        }
        hide();
        if (callbacks.closed) callbacks.closed(handle);
    }
};

Dialog* find(int dialog) {
    auto it = D().dialogs.find(dialog);
    return it == D().dialogs.end() ? nullptr : it->second;
}

QWidget* item(int dialog, int id) {
    Dialog* d = find(dialog);
    if (!d) return nullptr;
    auto it = d->items.find(id);
    return it == d->items.end() ? nullptr : it->second;
}

void centre_over_frame(QWidget* w) {
    QWidget* frame = host_frame_widget();
    w->adjustSize();
    const QRect owner = frame ? frame->frameGeometry() : QGuiApplication::primaryScreen()->geometry();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    int x = owner.x() + (owner.width() - w->width()) / 2;
    int y = owner.y() + (owner.height() - w->height()) / 2;
    x = x < 0 ? 0 : (x + w->width() > screen.width() ? screen.width() - w->width() : x);
    y = y < 0 ? 0 : (y + w->height() > screen.height() ? screen.height() - w->height() : y);
    w->move(x, y);
}

/// Gives the frame the keyboard back after a modal box (no window manager may do it).
void reactivate_frame() {
    if (QWidget* frame = host_frame_widget()) frame->activateWindow();
}

std::optional<std::int32_t> next_answer() {
    auto& d = D();
    if (d.answers.empty()) return std::nullopt;
    const std::int32_t a = d.answers.front();
    d.answers.pop_front();
    return a;
}

} // namespace

Answer message_box(BoxKind kind, BoxButtons buttons, std::string_view caption, std::string_view text) {
    if (auto a = next_answer()) {
        D().scripted_texts.emplace_back(text);
        D().scripted_kinds.push_back(kind);
        return Answer(*a);
    }
    if (!display_open()) return buttons == BoxButtons::ok ? Answer::ok : Answer::cancel;
    // A box may come before the first wait (a start that fails): an interrupt or terminate request
    // must end it all the same, and one already pending shows none.
    watch_stop_requests();
    if (pending_stop() != 0) return buttons == BoxButtons::ok ? Answer::ok : Answer::cancel;
    QMessageBox box(host_frame_widget());
    box.setWindowTitle(latin(caption));
    box.setText(latin(text));
    box.setIcon(kind == BoxKind::note       ? QMessageBox::Information
                : kind == BoxKind::question ? QMessageBox::Question
                : kind == BoxKind::fatal    ? QMessageBox::Critical
                                            : QMessageBox::Warning);
    switch (buttons) {
    case BoxButtons::ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case BoxButtons::ok_cancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case BoxButtons::yes_no:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case BoxButtons::yes_no_cancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    const int pressed = box.exec();
    reactivate_frame();
    switch (pressed) {
    case QMessageBox::Ok:
        return Answer::ok;
    case QMessageBox::Yes:
        return Answer::yes;
    case QMessageBox::No:
        return Answer::no;
    default:
        return Answer::cancel;
    }
}

void script_answers(const std::vector<std::int32_t>& answers) {
    for (auto a : answers)
        D().answers.push_back(a);
}

std::optional<std::int32_t> take_scripted_answer() {
    return next_answer();
}

std::vector<BoxKind> take_scripted_box_kinds() {
    std::vector<BoxKind> out;
    out.swap(D().scripted_kinds);
    return out;
}

std::vector<std::string> take_scripted_box_texts() {
    std::vector<std::string> out;
    out.swap(D().scripted_texts);
    return out;
}

namespace {

// Room around and between a dialog's items, in pixels.
constexpr int dialog_margin_x = 16, dialog_margin_y = 14;
constexpr int dialog_spacing_x = 10, dialog_spacing_y = 6;
constexpr int dialog_icon_size = 32;

/// The widget of one dialog item, wired to the dialog's callbacks by the dialog's handle (the dialog
/// may be gone when a signal arrives).
QWidget* make_dialog_item(Dialog* d, const DialogItem& it) {
    QWidget* w = nullptr;
    const int handle = d->handle;
    const int id = it.id;
    auto command = [handle, id] {
        Dialog* dd = find(handle);
        if (dd && dd->callbacks.command) dd->callbacks.command(handle, id);
    };
    switch (it.kind) {
    case ItemKind::label: {
        auto* l = new QLabel(latin(it.text));
        l->setTextFormat(Qt::PlainText);
        w = l;
        break;
    }
    case ItemKind::edit: {
        auto* e = new QLineEdit(latin(it.text));
        e->setProperty("dialog_item", id);
        e->installEventFilter(d);
        QObject::connect(e, &QLineEdit::textEdited, d, [handle, id] {
            Dialog* dd = find(handle);
            if (dd && dd->callbacks.edited) dd->callbacks.edited(handle, id);
        });
        w = e;
        break;
    }
    case ItemKind::button:
    case ItemKind::default_button: {
        auto* b = new QPushButton(latin(it.text));
        b->setAutoDefault(false);
        b->setDefault(it.kind == ItemKind::default_button);
        QObject::connect(b, &QPushButton::clicked, d, [handle, id, command] {
            D().keep_open = false;
            command();
            Dialog* dd = find(handle);
            if (!dd || D().keep_open) return;
            if (dd->modal_run)
                dd->done(id);
            else if (!dd->callbacks.command)
                dd->hide();
        });
        w = b;
        break;
    }
    case ItemKind::check: {
        auto* c = new QCheckBox(latin(it.text));
        QObject::connect(c, &QCheckBox::toggled, d, command);
        w = c;
        break;
    }
    case ItemKind::combo: {
        auto* c = new QComboBox;
        for (const QString& s : latin(it.text).split('\n'))
            c->addItem(s);
        QObject::connect(c, &QComboBox::currentIndexChanged, d, command);
        w = c;
        break;
    }
    case ItemKind::icon: {
        auto* l = new QLabel;
        l->setPixmap(d->style()
                         ->standardIcon(QStyle::SP_MessageBoxInformation)
                         .pixmap(dialog_icon_size, dialog_icon_size));
        w = l;
        break;
    }
    case ItemKind::group: {
        auto* l = new QLabel(latin(it.text));
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        w = l;
        break;
    }
    }
    return w;
}

} // namespace

int create_dialog(const DialogLayout& plan, DialogCallbacks callbacks) {
    if (!display_open()) return 0;
    auto* d = new Dialog(host_frame_widget());
    d->handle = D().next++;
    d->callbacks = std::move(callbacks);
    d->setWindowTitle(latin(plan.title));
    if (plan.frameless) d->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    if (plan.min_width > 0) d->setMinimumWidth(plan.min_width);
    auto* grid = new QGridLayout(d);
    grid->setContentsMargins(dialog_margin_x, dialog_margin_y, dialog_margin_x, dialog_margin_y);
    grid->setHorizontalSpacing(dialog_spacing_x);
    grid->setVerticalSpacing(dialog_spacing_y);
    for (const DialogItem& it : plan.items) {
        QWidget* w = make_dialog_item(d, it);
        grid->addWidget(w, it.row, it.column, 1, it.column_span);
        d->items[it.id] = w;
    }
    D().dialogs[d->handle] = d;
    return d->handle;
}

void show_dialog(int dialog) {
    Dialog* d = find(dialog);
    if (!d) return;
    d->modal_run = false;
    centre_over_frame(d);
    d->show();
}

int run_dialog(int dialog) {
    Dialog* d = find(dialog);
    if (!d) return -1;
    if (auto a = next_answer()) return *a;
    centre_over_frame(d);
    d->modal_run = true;
    const int result = d->exec();
    d->modal_run = false;
    reactivate_frame();
    return result;
}

void destroy_dialog(int dialog) {
    Dialog* d = find(dialog);
    if (!d) return;
    D().dialogs.erase(dialog);
    d->hide();
    d->deleteLater();
}

bool dialog_exists(int dialog) {
    return find(dialog) != nullptr;
}
void keep_open() {
    D().keep_open = true;
}

void set_item_text(int dialog, int id, std::string_view text) {
    QWidget* w = item(dialog, id);
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(latin(text));
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(latin(text));
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(latin(text));
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setEditText(latin(text));
}

std::string item_text(int dialog, int id) {
    QWidget* w = item(dialog, id);
    if (auto* l = qobject_cast<QLabel*>(w)) return latin_of(l->text());
    if (auto* e = qobject_cast<QLineEdit*>(w)) return latin_of(e->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return latin_of(b->text());
    if (auto* c = qobject_cast<QComboBox*>(w)) return latin_of(c->currentText());
    return {};
}

void set_item_checked(int dialog, int id, bool checked) {
    if (auto* b = qobject_cast<QAbstractButton*>(item(dialog, id))) b->setChecked(checked);
}
bool item_checked(int dialog, int id) {
    auto* b = qobject_cast<QAbstractButton*>(item(dialog, id));
    return b && b->isChecked();
}
void enable_item(int dialog, int id, bool enabled) {
    if (QWidget* w = item(dialog, id)) w->setEnabled(enabled);
}
bool item_enabled(int dialog, int id) {
    QWidget* w = item(dialog, id);
    return w && w->isEnabled();
}
void set_combo_selection(int dialog, int id, int index) {
    if (auto* c = qobject_cast<QComboBox*>(item(dialog, id))) c->setCurrentIndex(index);
}
int combo_selection(int dialog, int id) {
    auto* c = qobject_cast<QComboBox*>(item(dialog, id));
    return c ? c->currentIndex() : -1;
}
void select_all_text(int dialog, int id) {
    if (auto* e = qobject_cast<QLineEdit*>(item(dialog, id))) e->selectAll();
}
void focus_item(int dialog, int id) {
    if (QWidget* w = item(dialog, id)) w->setFocus();
}
void set_item_font(int dialog, int id, int pixel_height, bool bold) {
    QWidget* w = item(dialog, id);
    if (!w) return;
    QFont f = w->font();
    if (pixel_height > 0) f.setPixelSize(pixel_height);
    f.setBold(bold);
    w->setFont(f);
}
void dialog_geometry(int dialog, int& x, int& y, int& width, int& height) {
    Dialog* d = find(dialog);
    const QRect r = d ? d->geometry() : QRect();
    x = r.x();
    y = r.y();
    width = r.width();
    height = r.height();
}
void move_dialog(int dialog, int x, int y) {
    if (Dialog* d = find(dialog)) d->move(x, y);
}
void press_dialog_button(int dialog, int id) {
    if (auto* b = qobject_cast<QPushButton*>(item(dialog, id))) b->click();
}

// ---- help -------------------------------------------------------------------------------------

bool show_help(std::string_view path, bool open_search) {
    if (!display_open()) return false;
    // Read as every file of the program is: a FIFO or a device there is refused without waiting.
    std::vector<std::uint8_t> bytes;
    try {
        bytes = base::read_file(std::string(path), help_file_max);
    } catch (const std::exception&) {
        return false;
    }
    return show_help_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                          open_search);
}

bool show_help_text(std::string_view latin1, bool open_search) {
    if (!display_open()) return false;
    const QString text = QString::fromLatin1(latin1.data(), qsizetype(latin1.size()));
    auto& d = D();
    delete d.help;
    d.help = new QDialog(host_frame_widget());
    d.help->setWindowTitle(QStringLiteral("Help"));
    d.help->resize(760, 520);
    auto* layout = new QVBoxLayout(d.help);
    auto* search_row = new QHBoxLayout;
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search"));
    auto* find_next = new QPushButton(QStringLiteral("Find"));
    search_row->addWidget(search);
    search_row->addWidget(find_next);
    layout->addLayout(search_row);
    auto* split = new QSplitter;
    auto* contents = new QListWidget;
    auto* page = new QPlainTextEdit(text);
    page->setReadOnly(true);
    split->addWidget(contents);
    split->addWidget(page);
    split->setSizes({200, 560});
    layout->addWidget(split);
    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("# "))) {
            auto* row = new QListWidgetItem(lines[i].mid(2).trimmed(), contents);
            row->setData(Qt::UserRole, i);
        }
    QObject::connect(contents, &QListWidget::itemActivated, page, [page](QListWidgetItem* row) {
        QTextCursor c(page->document()->findBlockByLineNumber(row->data(Qt::UserRole).toInt()));
        page->setTextCursor(c);
        page->centerCursor();
    });
    QObject::connect(contents, &QListWidget::itemClicked, contents, &QListWidget::itemActivated);
    auto run_search = [page, search] {
        if (!page->find(search->text())) {
            page->moveCursor(QTextCursor::Start);
            page->find(search->text());
        }
    };
    QObject::connect(find_next, &QPushButton::clicked, page, run_search);
    QObject::connect(search, &QLineEdit::returnPressed, page, run_search);
    d.help->show();
    if (open_search) search->setFocus();
    return true;
}

bool help_shown() {
    return D().help && D().help->isVisible();
}

void close_help_viewer() {
    delete D().help;
    D().help = nullptr;
}

} // namespace platform
