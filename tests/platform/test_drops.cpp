// Files dropped on the frame from the desktop reach the program under their host names.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include "screen_fixture.hpp"

namespace {

using namespace platform;
using screen_test::Screen;

// Finds the first visible widget that takes drops, or null. Call it after
// set_drops_accepted(true), since the search relies on acceptDrops.
QWidget* drop_target() {
    for (QWidget* w : QApplication::allWidgets())
        if (w->acceptDrops() && w->isVisible()) return w;
    return nullptr;
}

TEST_F(Screen, DroppedFilesKeepTheirHostNamesWhole) {
    const int h = make_window(4, {50, 50, 249, 199}, 0xff0000);
    const Box c = window_client(h);
    set_drops_accepted(true);
    QWidget* canvas = drop_target();
    ASSERT_NE(canvas, nullptr);
    drain();
    // The literal is split because a hex escape takes in every hex digit that follows: joined up,
    // the "e" of "e.dgn" would become part of \x9f.
    const std::string names[] = {"/tmp/Gr\xc3\xb6\xc3\x9f"
                                 "e.dgn",
                                 "/tmp/\xe6\x97\xa5\xe6\x9c\xac.dgn"};
    // The events keep only a pointer to this data, so it must outlive both sends.
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& name : names)
        urls.push_back(QUrl::fromLocalFile(QString::fromUtf8(name.c_str())));
    data.setUrls(urls);
    // The desktop's drag first enters the canvas, then drops there.
    const QPoint at(c.x1 + 2, c.y1 + 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &drop);
    // Switched off before the assertions below, so that their failure does not leave drops on for
    // later tests.
    set_drops_accepted(false);
    ASSERT_EQ(screen_test::count(drain(), MessageKind::files_dropped), 1);
    // Two files make one message, and the names are fetched by the window's tag, 4, not by its
    // handle.
    EXPECT_EQ(take_dropped_files(4), (std::vector<std::string>{names[0], names[1]}));
}

} // namespace
