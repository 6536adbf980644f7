#include "platform/printer.hpp"

#include <QImage>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "base/atomic_file.hpp"
#include "base/bytes.hpp"
#include "platform/dialogs.hpp"
#include "platform/screen.hpp"

namespace platform {

QWidget* host_frame_widget();

namespace {

/// Failure codes of print_last_error.
enum print_error : int {
    error_none = 0,
    error_no_printer = 1,
    error_cannot_begin = 2,
    error_no_page = 3,
    error_spool = 4,
    error_file_not_written = 5,
};

/// How far from its end a whole PDF file holds its end-of-file marker.
constexpr std::size_t pdf_tail_bytes = 64;

/// A picture waiting in the spool: its device rectangle and size; the bytes follow.
struct spool_record {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    std::int32_t image_width = 0, image_height = 0;
};

struct PrinterState {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QPainter> painter;
    std::string file = "panoscope.pdf";
    int file_dpi = 300;
    bool run = false;      ///< a run is open
    bool document = false; ///< a document is open
    bool page = false;     ///< a page is open
    int pages_in_job = 0;  ///< pages begun on the painter in this job (or PDF file)
    double scale = 1;      ///< device pixels per logical unit
    double origin_x = 0, origin_y = 0;
    int last_error = error_none;
    std::FILE* spool = nullptr; ///< pictures of the open page of a PDF run
    bool spool_failed = false;
    /// The PDF file being printed, and the temporary beside it that holds it until it ends whole.
    std::string pdf_name, pdf_temporary;
    int pdf_serial = 0;
};

PrinterState& P() {
    static PrinterState state;
    return state;
}

bool writes_file() {
    return P().printer && P().printer->outputFormat() == QPrinter::PdfFormat;
}

/// The print file's name made whole against the current directory, so that the set-up dialog
/// shows where the pages go and keeps that place: the dialog takes a name without a directory
/// as one in the home directory.
std::string whole_file_name(const std::string& name) {
    if (name.empty()) return name;
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(name, ec);
    return ec ? name : whole.lexically_normal().string();
}

void make_file_printer() {
    auto& p = P();
    p.file = whole_file_name(p.file);
    p.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p.printer->setOutputFormat(QPrinter::PdfFormat);
    p.printer->setOutputFileName(QString::fromLocal8Bit(p.file.c_str()));
    p.printer->setResolution(p.file_dpi);
}

/// A PDF file is written under a temporary name in its directory (of the file a symbolic link
/// names) and put in place only once it ends whole, so that a print that fails, as on a full disk,
/// leaves no partial file and the one printed earlier under that name as it was.
void stage_pdf_file() {
    auto& p = P();
    p.pdf_name = p.printer->outputFileName().toLocal8Bit().toStdString();
    std::error_code ec;
    std::filesystem::path target = std::filesystem::weakly_canonical(p.pdf_name, ec);
    if (ec) target = std::filesystem::absolute(p.pdf_name);
    p.pdf_temporary =
        (target.parent_path() / ("." + target.filename().string() + "." + std::to_string(getpid()) + "." +
                                 std::to_string(++p.pdf_serial) + ".part"))
            .string();
    p.printer->setOutputFileName(QString::fromLocal8Bit(p.pdf_temporary.c_str()));
}

/// Whether the printed bytes make a whole PDF file: a write that failed on the way cuts off its
/// end-of-file marker.
bool pdf_whole(std::span<const std::uint8_t> bytes) {
    const std::size_t from = bytes.size() > pdf_tail_bytes ? bytes.size() - pdf_tail_bytes : 0;
    const std::string_view tail(reinterpret_cast<const char*>(bytes.data()) + from, bytes.size() - from);
    return tail.find("%%EOF") != std::string_view::npos;
}

/// Puts the printed PDF file in place through the one replacing routine, which writes it to the
/// disk, keeps the old file's permissions and refuses a name that is no regular file; false, with
/// the temporary removed, when the file is not whole or cannot be put in place.
bool commit_pdf_file() {
    auto& p = P();
    if (p.pdf_temporary.empty()) return true;
    p.printer->setOutputFileName(QString::fromLocal8Bit(p.pdf_name.c_str()));
    bool whole = false;
    try {
        const std::vector<std::uint8_t> bytes = base::read_file(p.pdf_temporary);
        whole = pdf_whole(bytes);
        if (whole) base::replace_file(p.pdf_name, bytes);
    } catch (const std::exception&) {
        whole = false;
    }
    std::remove(p.pdf_temporary.c_str());
    if (!whole) p.last_error = error_file_not_written;
    p.pdf_temporary.clear();
    return whole;
}

bool begin_painter() {
    auto& p = P();
    if (writes_file()) stage_pdf_file();
    p.painter = std::make_unique<QPainter>();
    if (!p.painter->begin(p.printer.get())) {
        p.painter.reset();
        commit_pdf_file();
        p.last_error = error_cannot_begin;
        return false;
    }
    p.pages_in_job = 0;
    return true;
}

/// Ends the painter's job; false when it or its PDF file could not be written.
bool end_painter() {
    auto& p = P();
    bool ended = true;
    if (p.painter) ended = p.painter->end();
    p.painter.reset();
    return commit_pdf_file() && ended;
}

void close_spool() {
    auto& p = P();
    if (p.spool) std::fclose(p.spool);
    p.spool = nullptr;
    p.spool_failed = false;
}

/// The next page on the painter: the first one of a job comes with the job itself.
bool next_painter_page() {
    auto& p = P();
    if (p.pages_in_job > 0 && !p.printer->newPage()) {
        p.last_error = error_no_page;
        return false;
    }
    ++p.pages_in_job;
    return true;
}

void draw(const QRect& r, const QImage& image) {
    P().painter->drawImage(r, image);
}

/// Draws the spooled pictures of the page, one at a time.
bool replay_spool() {
    auto& p = P();
    if (!p.spool || p.spool_failed) return false;
    std::rewind(p.spool);
    spool_record rec;
    while (std::fread(&rec, sizeof rec, 1, p.spool) == 1) {
        QImage image(rec.image_width, rec.image_height, QImage::Format_RGB888);
        for (int y = 0; y < rec.image_height; ++y)
            if (std::fread(image.scanLine(y), 3, std::size_t(rec.image_width), p.spool) !=
                std::size_t(rec.image_width))
                return false;
        draw(QRect(rec.x, rec.y, rec.width, rec.height), image);
    }
    return true;
}

} // namespace

void set_print_file(std::string_view path) {
    P().file = whole_file_name(std::string(path));
    if (P().printer && writes_file() && !P().document)
        P().printer->setOutputFileName(QString::fromLocal8Bit(P().file.c_str()));
}

void set_print_file_resolution(int dpi) {
    if (dpi > 0) P().file_dpi = dpi;
    if (P().printer && writes_file() && !P().document) P().printer->setResolution(P().file_dpi);
}

bool printer_use_default() {
    auto& p = P();
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        make_file_printer();
    } else {
        p.printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    }
    return p.printer && p.printer->isValid();
}

bool printer_use_file() {
    make_file_printer();
    return P().printer->isValid();
}

bool printer_setup_dialog() {
    auto& p = P();
    if (!p.printer && !printer_use_default()) return false;
    if (auto a = take_scripted_answer()) return *a == 1;
    if (!display_open()) return false;
    QPrintDialog dialog(p.printer.get(), host_frame_widget());
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (QWidget* frame = host_frame_widget()) frame->activateWindow();
    return ok;
}

bool printer_current() {
    return P().printer != nullptr;
}

PrinterCaps printer_caps() {
    PrinterCaps c;
    auto& p = P();
    if (!p.printer) return c;
    c.is_file = writes_file();
    c.name = c.is_file ? std::string("PDF file") : p.printer->printerName().toStdString();
    c.port = c.is_file ? p.printer->outputFileName().toStdString() : std::string("printer");
    const int dpi = p.printer->resolution();
    const QRect area = p.printer->pageLayout().paintRectPixels(dpi);
    c.width = area.width();
    c.height = area.height();
    c.dpi_x = c.dpi_y = dpi;
    return c;
}

bool locale_metric() {
    return QLocale::system().measurementSystem() == QLocale::MetricSystem;
}

void print_run_begin() {
    P().run = true;
}

bool print_run_end() {
    auto& p = P();
    p.run = false;
    const bool ended = p.document || end_painter();
    close_spool();
    return ended;
}

bool print_start_document(std::string_view name) {
    auto& p = P();
    p.last_error = error_none;
    if (!p.printer && !printer_use_default()) {
        p.last_error = error_no_printer;
        return false;
    }
    // A PDF run's file keeps the name of its first document.
    if (!p.painter) p.printer->setDocName(QString::fromLatin1(name.data(), qsizetype(name.size())));
    // A PDF run keeps one file for all its documents; the painter starts with the first page.
    if (!writes_file() && !begin_painter()) return false;
    p.document = true;
    return true;
}

bool print_end_document() {
    auto& p = P();
    if (!p.document) return false;
    if (p.page) print_end_page();
    p.document = false;
    // A PDF run's file ends with the run.
    if (writes_file() && p.run) return true;
    return end_painter();
}

void print_abort_document() {
    auto& p = P();
    if (!p.document) return;
    close_spool();
    p.page = false;
    p.document = false;
    if (!writes_file()) {
        p.printer->abort();
        end_painter();
    } else if (!p.run) {
        end_painter();
    }
}

bool print_start_page() {
    auto& p = P();
    if (!p.document || p.page) return false;
    p.page = true;
    if (writes_file()) {
        close_spool();
        p.spool = std::tmpfile();
        if (!p.spool) {
            p.last_error = error_spool;
            p.page = false;
            return false;
        }
        return true;
    }
    return next_painter_page();
}

bool print_end_page() {
    auto& p = P();
    if (!p.page) return false;
    p.page = false;
    if (!writes_file()) return true;
    if (!p.painter && !begin_painter()) return false;
    const bool ok = next_painter_page() && replay_spool();
    close_spool();
    return ok;
}

int print_last_error() {
    return P().last_error;
}

void print_set_mapping(int window_width, int window_height, int viewport_width, int viewport_height,
                       int origin_x, int origin_y) {
    auto& p = P();
    const double sx = window_width > 0 ? double(viewport_width) / window_width : 1;
    const double sy = window_height > 0 ? double(viewport_height) / window_height : 1;
    p.scale = std::min(sx, sy);
    p.origin_x = origin_x;
    p.origin_y = origin_y;
}

bool print_image(std::span<const std::uint8_t> rgb, int width, int height, std::int64_t stride, int x, int y,
                 int logical_width, int logical_height) {
    auto& p = P();
    if (!p.page || width <= 0 || height <= 0) return false;
    if (std::int64_t(rgb.size()) < stride * (height - 1) + std::int64_t(width) * 3) return false;
    // Each edge is rounded from its own logical position, so neighbours share it exactly.
    const auto device_x = [&](int lx) { return int(std::lround(p.origin_x + lx * p.scale)); };
    const auto device_y = [&](int ly) { return int(std::lround(p.origin_y + ly * p.scale)); };
    const int x1 = device_x(x), y1 = device_y(y);
    const int x2 = device_x(x + logical_width), y2 = device_y(y + logical_height);
    if (writes_file()) {
        if (!p.spool || p.spool_failed) return false;
        const spool_record rec{x1, y1, x2 - x1, y2 - y1, width, height};
        bool ok = std::fwrite(&rec, sizeof rec, 1, p.spool) == 1;
        for (int row = 0; row < height && ok; ++row)
            ok = std::fwrite(rgb.data() + row * stride, 3, std::size_t(width), p.spool) == std::size_t(width);
        if (!ok) p.spool_failed = true;
        return ok;
    }
    const QImage image(rgb.data(), width, height, qsizetype(stride), QImage::Format_RGB888);
    draw(QRect(x1, y1, x2 - x1, y2 - y1), image);
    return true;
}

} // namespace platform
