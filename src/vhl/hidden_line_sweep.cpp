// The scan-line pass: visible spans on every line, their ends chained into polylines.
#include <algorithm>
#include <cmath>
#include <thread>

#include "vhl/hidden_line_state.hpp"

namespace {

// Finds the visible parts of collected triangles along integer scan lines and chains the ends of
// those parts into polylines. For each line a sweep picks up the faces that start there, cuts the
// active ones into spans, and insert keeps the nearest span at each position. Then trace links the
// surviving ends to the lines open from the previous scan line, and hand_over passes finished ones
// to the shared list. VHLRunPass runs a column and a row sweep, normally the columns on a second
// thread, and both meet only in that locked list and in the point storage handed back after
// output.
struct Face {
    const VHLOBJECT* object;
    float A[3], B[3], C[3]; ///< (sweep, cross, depth), A the smallest sweep coordinate, C the largest
    int next;
};

struct Span {
    float x0, z0, x1, z1; ///< cross coordinate and depth where the face meets the line, x0 < x1
    const VHLOBJECT* object;
};

/// A visible part of a span: [from, to) with the depth at both ends.
struct Piece {
    double from, to;
    double zf, zt;
    // Index into the current scan line's spans; insert uses it to rejoin neighbouring parts cut
    // from the same span.
    int span;
    // A cleared mark keeps that end from extending or starting a line.
    bool leftMark = true, rightMark = true;
    const VHLOBJECT* object = nullptr;
};

struct Line {
    const VHLOBJECT* object = nullptr;
    std::vector<float> points; ///< x, y pairs, oldest first
    // Step between the last two appended points and the inverse of its squared length; inv is 0
    // while there is no usable direction.
    double dx = 0, dy = 0, inv = 0;
    double g = 0; ///< cross coordinate of the newest point
};

std::mutex starter_lock;
VHLThreadStarter thread_starter;

// Returns a function that waits for the work, or an empty one when the thread cannot be started.
// The thread is held by a shared pointer because std::function needs a copyable target and
// std::thread can only be moved.
std::function<void()> default_start(std::function<void()> work) {
    try {
        auto thread = std::make_shared<std::thread>(std::move(work));
        return [thread] { thread->join(); };
    } catch (const std::system_error&) {
        return {};
    }
}

// Compares by ratio, smaller magnitude over larger, with a tolerance of about two millionths: 1000
// and 1000.001 are equal, 1000 and 1000.01 are not. The exact test comes first so that two zeros
// do not divide, and values of opposite sign never match.
bool nearly_equal(double a, double b) {
    if (a == b) return true;
    const double q = std::fabs(a) <= std::fabs(b) ? a / b : b / a;
    return static_cast<float>(q) >= 0.99999809f;
}

} // namespace

/// One sweep's work record, reused from set to set.
struct VHLSweep {
    VHLCONTEXT* vhl = nullptr;
    int axis = 0; ///< 0: columns (sweep along x), 1: rows (sweep along y)
    bool onCallingThread = true;
    std::vector<Face> faces;
    // First face starting on each scan line, as an index into faces; the rest follow through
    // Face::next and −1 ends the chain.
    std::vector<int> lineHeads;
    std::vector<int> active, stillActive;
    std::vector<Span> spans;
    std::vector<Piece> pieces, scratch;
    std::vector<Line*> lines, nextLines;
    std::vector<std::unique_ptr<Line>> linePool;
    std::vector<Line*> freeLines;
    // Collects lines without locking until hand_over moves them out in one go.
    std::vector<VHLFinishedLine> finishedHere;
    std::vector<std::vector<float>> spare;    ///< point storage of emitted lines, for reuse
    std::mutex returnLock;                    ///< guards returned while the sweep runs on its thread
    std::vector<std::vector<float>> returned; ///< storage handed back by the calling thread

    void run();

  private:
    void sort_faces(const VHLSegment* list, int N);
    void insert(const Span& s, int index);
    void trace(int line);
    Line* new_line(const VHLOBJECT* object);
    void add_point(Line* l, int line, double e);
    void end_line(Line* l);
    void hand_over();
};

// Reads each segment as a triangle strip, every vertex from the third on closing a face, and files
// each usable face under the first scan line it can meet.
void VHLSweep::sort_faces(const VHLSegment* list, int N) {
    for (const VHLSegment* seg = list; seg; seg = axis == 0 ? seg->nextInColumn : seg->nextInRow) {
        for (std::ptrdiff_t k = 0; k + 2 < seg->nVerts; ++k) {
            const float* v[3] = {seg->vertices + 3 * k, seg->vertices + 3 * (k + 1),
                                 seg->vertices + 3 * (k + 2)};
            float p[3][3];
            bool finite = true;
            for (int m = 0; m < 3; ++m) {
                // Swapping the two pixel coordinates here lets the rest of the sweep work the same
                // for columns and rows.
                p[m][0] = v[m][axis];
                p[m][1] = v[m][1 - axis];
                p[m][2] = v[m][2];
                finite = finite && std::isfinite(p[m][0]) && std::isfinite(p[m][1]) && std::isfinite(p[m][2]);
            }
            // A NaN or infinity would upset the ordering and the conversion to a line number
            // below.
            if (!finite) continue;
            int lo = 0, hi = 0;
            for (int m = 1; m < 3; ++m) {
                if (p[m][0] < p[lo][0]) lo = m;
                if (p[m][0] > p[hi][0]) hi = m;
            }
            if (!(p[lo][0] < p[hi][0]) || p[hi][0] < 0) continue;
            const double first = p[lo][0] < 0 ? 0.0 : std::ceil(p[lo][0]);
            if (first >= N) continue;
            const int mid = 3 - lo - hi;
            Face f;
            f.object = seg->object;
            std::copy(p[lo], p[lo] + 3, f.A);
            std::copy(p[mid], p[mid] + 3, f.B);
            std::copy(p[hi], p[hi] + 3, f.C);
            const int line = static_cast<int>(first);
            f.next = lineHeads[line];
            faces.push_back(f);
            lineHeads[line] = static_cast<int>(faces.size()) - 1;
        }
    }
}

// Merges a span into pieces, which stay sorted and free of overlaps. With an old piece from 0 to
// 10 at depth 5, a span from 2 to 6 at depth 8 leaves the old one on 0 to 2 and 6 to 10 and the
// new one between.
void VHLSweep::insert(const Span& s, int index) {
    auto depth = [&](const Piece& p, double x) {
        return p.to > p.from ? p.zf + (x - p.from) / (p.to - p.from) * (p.zt - p.zf) : p.zf;
    };
    auto zS = [&](double x) { return s.z0 + (x - s.x0) / (s.x1 - s.x0) * (s.z1 - s.z0); };
    // The range lo to hi holds the pieces that really overlap the span. With pieces 0 to 4 and 4
    // to 9, a span from 4 to 6 touches the first but selects only the second.
    auto lo = std::lower_bound(pieces.begin(), pieces.end(), static_cast<double>(s.x0),
                               [](const Piece& p, double x) { return p.to <= x; });
    auto hi = std::lower_bound(lo, pieces.end(), static_cast<double>(s.x1),
                               [](const Piece& p, double x) { return p.from < x; });
    scratch.clear();
    auto push = [&](double from, double to, double zf, double zt, int span, const VHLOBJECT* object) {
        // Empty parts vanish here, so the callers need not test for cuts that fall on an end.
        if (!(to > from)) return;
        if (!scratch.empty()) {
            Piece& last = scratch.back();
            if (last.span == span && last.to == from) {
                last.to = to;
                last.zt = zt;
                return;
            }
        }
        Piece p;
        p.from = from;
        p.to = to;
        p.zf = zf;
        p.zt = zt;
        p.span = span;
        p.object = object;
        scratch.push_back(p);
    };
    auto pushS = [&](double from, double to) { push(from, to, zS(from), zS(to), index, s.object); };
    auto pushP = [&](const Piece& p, double from, double to) {
        push(from, to, depth(p, from), depth(p, to), p.span, p.object);
    };
    // Everything left of the cursor is settled; a gap between it and the next piece goes to the
    // new span unopposed.
    double cursor = s.x0;
    for (auto it = lo; it != hi; ++it) {
        const Piece p = *it;
        if (p.from < s.x0) pushP(p, p.from, s.x0);
        const double a = std::max(p.from, static_cast<double>(s.x0));
        const double b = std::min(p.to, static_cast<double>(s.x1));
        if (cursor < a) pushS(cursor, a);
        // Positive means the new span is nearer at that end.
        const double dA = zS(a) - depth(p, a), dB = zS(b) - depth(p, b);
        // Equal depths count as behind: of two coincident faces the first one stays.
        if (dA <= 0 && dB <= 0) {
            pushP(p, a, b);
        } else if (dA >= 0 && dB >= 0) {
            pushS(a, b);
        } else {
            // Both depths are linear, so they cross once. With a = 0, b = 3, dA = 2 and dB = −1
            // the crossing is at 2: the new span shows up to there and the old piece beyond.
            const double X = a + dA * (b - a) / (dA - dB);
            if (dA > 0) {
                pushS(a, X);
                pushP(p, X, b);
            } else {
                pushP(p, a, X);
                pushS(X, b);
            }
        }
        cursor = std::max(cursor, b);
        if (p.to > s.x1) pushP(p, s.x1, p.to);
    }
    if (cursor < s.x1) pushS(cursor, s.x1);
    const auto at = pieces.erase(lo, hi);
    pieces.insert(at, scratch.begin(), scratch.end());
}

Line* VHLSweep::new_line(const VHLOBJECT* object) {
    Line* l;
    if (!freeLines.empty()) {
        l = freeLines.back();
        freeLines.pop_back();
    } else {
        linePool.push_back(std::make_unique<Line>());
        l = linePool.back().get();
    }
    l->object = object;
    l->points.clear();
    // Storage from an emitted line is taken only when the record has none, which is the case after
    // end_line moved its points away.
    if (l->points.capacity() == 0 && !spare.empty()) {
        l->points = std::move(spare.back());
        spare.pop_back();
        l->points.clear();
    }
    l->dx = l->dy = l->inv = 0;
    return l;
}

void VHLSweep::add_point(Line* l, int line, double e) {
    const float px = static_cast<float>(axis == 0 ? line : e), py = static_cast<float>(axis == 0 ? e : line);
    std::vector<float>& pts = l->points;
    const std::size_t n = pts.size() / 2;
    if (n >= 2 && l->inv > 0) {
        // Collinear steps fold into one segment: within 0.1 pixel of the line through the point before.
        const double qx = px - pts[2 * n - 4], qy = py - pts[2 * n - 3];
        // Subtracting the squared projection from the squared distance leaves the squared offset
        // from the line. After (0, 0) and (1, 0), the point (2, 0.05) gives 4.0025 − 4 = 0.0025,
        // below 0.01, so it replaces (1, 0).
        const double along = l->dx * qx + l->dy * qy;
        if (qx * qx + qy * qy - along * along * l->inv <= 0.01) {
            // The stored direction is left as it was, so a slow bend is measured against the
            // original step and cannot drift on unnoticed.
            pts[2 * n - 2] = px;
            pts[2 * n - 1] = py;
            l->g = e;
            return;
        }
    }
    if (n >= 1) {
        l->dx = px - pts[2 * n - 2];
        l->dy = py - pts[2 * n - 1];
        const double len2 = l->dx * l->dx + l->dy * l->dy;
        l->inv = len2 > 0 ? 1.0 / len2 : 0.0;
    }
    pts.push_back(px);
    pts.push_back(py);
    l->g = e;
}

void VHLSweep::end_line(Line* l) {
    // A line needs two points to be drawn; a shorter one is dropped, and its record keeps the
    // storage for the next use.
    if (l->points.size() >= 4) {
        finishedHere.push_back({l->object, std::move(l->points), this});
        l->points = {};
    }
    freeLines.push_back(l);
}

void VHLSweep::trace(int line) {
    // Marks: a neighbour pair meeting at one position either joins (same entry, same depth) or shows
    // only the nearer end.
    std::size_t kept = 0;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        Piece& a = pieces[kept];
        Piece& n = pieces[k];
        bool merged = false;
        // Depth is compared only where the pieces meet. Equal depth but different objects leaves
        // both marks set, so each object gets its own end there.
        if (nearly_equal(a.to, n.from)) {
            if (nearly_equal(a.zt, n.zf)) {
                if (a.object == n.object) {
                    a.to = n.to;
                    a.zt = n.zt;
                    a.rightMark = n.rightMark;
                    merged = true;
                }
            } else if (n.zf < a.zt) {
                n.leftMark = false;
            } else {
                a.rightMark = false;
            }
        }
        // Compacts in place; the marks of n must be settled before this copy.
        if (!merged) pieces[++kept] = n;
    }
    // Without the test an empty list would grow to one default piece.
    if (!pieces.empty()) pieces.resize(kept + 1);

    nextLines.clear();
    std::size_t w = 0;
    // Matches one piece end with an open line. Both run in ascending cross coordinate, so w only
    // moves forward. A line more than a pixel behind is ended, one more than a pixel ahead stays
    // for a later end, and one within a pixel is extended if the object agrees.
    auto visit = [&](double e, const VHLOBJECT* object) {
        for (;;) {
            if (w == lines.size()) break;
            Line* l = lines[w];
            if (l->g + 1 < e) {
                end_line(l);
                ++w;
                continue;
            }
            if (e < l->g - 1) break;
            if (l->object == object) {
                add_point(l, line, e);
                nextLines.push_back(l);
                ++w;
                return;
            }
            // A line of another object is given up only if a matching one follows within reach.
            // With A at 10 and B at 10.5, an end of B at 10.2 ends A and extends B; without that
            // B, a new line starts and A stays open.
            bool found = false;
            for (std::size_t k = w + 1; k < lines.size() && lines[k]->g <= e + 1; ++k)
                if (lines[k]->object == object) {
                    found = true;
                    break;
                }
            if (!found) break;
            end_line(l);
            ++w;
        }
        Line* l = new_line(object);
        add_point(l, line, e);
        nextLines.push_back(l);
    };
    for (const Piece& p : pieces) {
        if (p.leftMark) visit(p.from, p.object);
        if (p.rightMark) visit(p.to, p.object);
    }
    for (; w < lines.size(); ++w)
        end_line(lines[w]);
    // Ends were visited from left to right, so the new list is in the order the next scan line
    // relies on.
    lines.swap(nextLines);
    hand_over();
}

void VHLSweep::hand_over() {
    if (!onCallingThread) {
        // While this sweep has its own thread, the emitting thread may not touch spare; returned
        // is the locked way back.
        std::lock_guard guard(returnLock);
        for (auto& v : returned)
            spare.push_back(std::move(v));
        returned.clear();
    }
    if (finishedHere.empty()) return;
    {
        std::lock_guard guard(vhl->lineLock);
        for (auto& f : finishedHere)
            vhl->finished.push_back(std::move(f));
    }
    finishedHere.clear();
    // Emission happens on the calling thread alone, and it also takes along whatever the other
    // sweep has put in the shared list by then.
    if (onCallingThread) VHLEmitLines(*vhl);
}

void VHLSweep::run() {
    const int N = axis == 0 ? vhl->xPixels : vhl->yPixels;
    const std::vector<VHLSegment*>& lists = axis == 0 ? vhl->columnLists : vhl->rowLists;
    faces.clear();
    lineHeads.assign(std::max(0, N), -1);
    active.clear();
    for (Line* l : lines)
        end_line(l);
    lines.clear();
    for (int i = 0; i < N; ++i) {
        // The list for line i must hold no face that starts before i: the chains of earlier lines
        // have already been read, and such a face would not become active.
        sort_faces(lists[i], N);
        for (int f = lineHeads[i]; f >= 0; f = faces[f].next)
            active.push_back(f);
        spans.clear();
        pieces.clear();
        stillActive.clear();
        for (int fi : active) {
            const Face& F = faces[fi];
            if (F.C[0] < i) continue; // retired: the line is past its last vertex
            stillActive.push_back(fi);
            // Interpolates along an edge at line i: sweep coordinates 2 and 6 with i = 3 give t =
            // 0.25. An edge lying along the line yields its first vertex.
            auto crossing = [i](const float* P, const float* Q, float& c, float& z) {
                const double dp = P[0] - i, dq = Q[0] - i;
                const double t = dp == dq ? 0.0 : dp / (dp - dq);
                c = static_cast<float>(P[1] + t * (Q[1] - P[1]));
                z = static_cast<float>(P[2] + t * (Q[2] - P[2]));
            };
            float c1, z1, c2, z2;
            // Line i crosses the long edge A–C and one of the two short ones. When B lies on the
            // line, the choice makes an edge lying along it yield both its ends, whether that is
            // A–B at the start or B–C at the finish.
            if (F.B[0] < i || (F.B[0] == i && F.C[0] > F.B[0]))
                crossing(F.B, F.C, c1, z1);
            else
                crossing(F.A, F.B, c1, z1);
            crossing(F.A, F.C, c2, z2);
            Span s{c1, z1, c2, z2, F.object};
            if (c2 < c1) s = {c2, z2, c1, z1, F.object};
            // Besides dropping single points, this keeps insert from dividing by a zero width.
            if (!(s.x0 < s.x1)) continue;
            spans.push_back(s);
            insert(s, static_cast<int>(spans.size()) - 1);
        }
        active.swap(stillActive);
        trace(i);
    }
    pieces.clear();
    // With no pieces left, every open line is ended and handed over.
    trace(N);
}

void VHLSetThreadStarter(VHLThreadStarter starter) {
    std::lock_guard guard(starter_lock);
    thread_starter = std::move(starter);
}

// Two sweeps complement each other: an edge moving more than a pixel per column moves less than
// one per row, so a sweep that cannot chain it leaves it to the other.
void VHLRunPass(VHLCONTEXT& vhl) {
    if (!vhl.columnSweep) vhl.columnSweep = std::make_shared<VHLSweep>();
    if (!vhl.rowSweep) vhl.rowSweep = std::make_shared<VHLSweep>();
    VHLSweep& columns = *vhl.columnSweep;
    VHLSweep& rows = *vhl.rowSweep;
    columns.vhl = rows.vhl = &vhl;
    columns.axis = 0;
    rows.axis = 1;
    VHLThreadStarter starter;
    {
        std::lock_guard guard(starter_lock);
        // The starter is copied so that the lock is not held while it runs; a change takes effect
        // with the next pass.
        starter = thread_starter;
    }
    // Must be set before the thread starts, as the sweep and recycle both use it to choose how
    // storage is passed.
    columns.onCallingThread = false;
    std::function<void()> join =
        starter ? starter([&columns] { columns.run(); }) : default_start([&columns] { columns.run(); });
    rows.onCallingThread = true;
    rows.run();
    if (join) {
        // The join function must not return before the column sweep has finished, because the flag
        // is changed right after it.
        join();
        columns.onCallingThread = true;
    } else {
        // No thread could be had: the column sweep runs here as well, so the picture is complete.
        columns.onCallingThread = true;
        columns.run();
    }
}

namespace {

/// Hands the storage of emitted lines back to their sweeps: straight into the spare list of a sweep
/// on this thread, through the returned list of one running on its own.
void recycle(std::vector<VHLFinishedLine>& lines) {
    for (VHLFinishedLine& l : lines) {
        if (!l.owner) continue;
        if (l.owner->onCallingThread) {
            l.owner->spare.push_back(std::move(l.points));
        } else {
            std::lock_guard guard(l.owner->returnLock);
            l.owner->returned.push_back(std::move(l.points));
        }
    }
}

} // namespace

void VHLEmitLines(VHLCONTEXT& vhl) {
    thread_local std::vector<VHLFinishedLine> lines;
    lines.clear();
    {
        // Taking the whole list by swap keeps the lock short, and the caller's function then runs
        // without it.
        std::lock_guard guard(vhl.lineLock);
        lines.swap(vhl.finished);
    }
    // A buffer for fewer than two points cannot carry a line, so the lines are discarded but their
    // storage still goes back.
    if (!vhl.lineFunction || !vhl.outputBuffer || vhl.maxFloats < 4) {
        recycle(lines);
        return;
    }
    const std::int32_t p = vhl.maxFloats / 2;
    for (const VHLFinishedLine& l : lines) {
        const std::int32_t n = static_cast<std::int32_t>(l.points.size() / 2);
        std::ptrdiff_t written = 0;
        for (std::ptrdiff_t k = n - 1; k >= 0; --k) {
            vhl.outputBuffer[2 * written] = l.points[2 * k];
            vhl.outputBuffer[2 * written + 1] = l.points[2 * k + 1];
            ++written;
            // A full buffer is sent and its last point repeated as the first of the next one, so
            // the parts join. With room for 3, five points go out newest first as 4, 3, 2 and then
            // 2, 1, 0.
            if (written == p) {
                vhl.lineFunction(vhl.main.view, 2 * p, p, l.object ? l.object->id : nullptr, 0, vhl.userData);
                if (k == 0) {
                    written = 0;
                    break;
                }
                vhl.outputBuffer[0] = l.points[2 * k];
                vhl.outputBuffer[1] = l.points[2 * k + 1];
                written = 1;
            }
        }
        if (written >= 2)
            vhl.lineFunction(vhl.main.view, 2 * written, written, l.object ? l.object->id : nullptr, 0,
                             vhl.userData);
    }
    recycle(lines);
}
