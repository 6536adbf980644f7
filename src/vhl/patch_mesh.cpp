/*
 * Turns the subdivision tree of a surface patch into triangle strips sent through the output
 * protocol. The tree is walked from the window's cell down, each split handing its halves the
 * shared split line, so that neighbours refer to the same sample objects. Whole leaves only queue
 * rungs, pairs of opposite points, in the list of their band, and the lists are written once the
 * walk is over. Leaves crossed by trimming runs are triangulated and written during the walk
 * itself. Output must therefore be started, and texture coordinates set, before the walk begins.
 */
#include "vhl/patch_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <new>

namespace vhl {

namespace {

using base::Vec2;
using base::Vec3;

// Limits the band lists to 2^21 entries each, as start_bands allocates 2^(depth + 1).
constexpr int max_band_depth = 20;

// One rectangle of the tree, made on the stack during the walk; it owns nothing and points into
// the ViewSubdiv. In the corner names the first digit is the u side and the second the v side, 0
// being low. A null edge has no middle sample, and the k values are the trim codes of the corners.
struct Cell {
    const SubdivPoint* c00;
    const SubdivPoint* c10;
    const SubdivPoint* c01;
    const SubdivPoint* c11;
    SubdivEdge* bottom;
    SubdivEdge* top;
    SubdivEdge* left;
    SubdivEdge* right;
    uint8_t k00, k10, k01, k11;
};

const SubdivPoint* middle(const SubdivEdge* e) {
    return e ? &e->sample : nullptr;
}
uint8_t code_of(const SubdivEdge* e) {
    return e ? e->code : 0;
}

// Adds one rung to band k. With start false, a rung that differs from the tail is preceded by a
// null pair, which band_emit takes as the end of a strip; with start true it simply continues.
// leaf_rungs passes false for just the first rung of a leaf. When no pair can be taken, the rung
// is left out.
void band_append(ViewSubdiv& sd, size_t k, bool start, const SubdivPoint* a, const SubdivPoint* b) {
    if (k >= sd.band_heads.size()) return;
    SubdivPair*& head = sd.band_heads[k];
    SubdivPair*& tail = sd.band_tails[k];
    auto push = [&](const SubdivPoint* pa, const SubdivPoint* pb) {
        SubdivPair* pair = sd.pairs.take();
        if (!pair) return false;
        pair->a = pa;
        pair->b = pb;
        if (tail) {
            tail->next = pair;
        } else {
            head = pair;
        }
        tail = pair;
        return true;
    };
    if (!head) {
        push(a, b);
        return;
    }
    // A leaf that begins on the rung where the previous one ended shares it. The test compares
    // addresses, which works because neighbouring cells point to the same corner or edge sample.
    if (tail->a == a && tail->b == b) return;
    if (!start && !push(nullptr, nullptr)) return;
    push(a, b);
}

/// Appends the rungs of a whole leaf to its band: a quadrilateral, or a fan round the middle sample
/// of an edge shared with a finer neighbour (zero-area triangles join the fan into the strip).
void leaf_rungs(ViewSubdiv& sd, const Cell& c, size_t k) {
    // Each list of rungs below reads as a strip a, b, a, b. With just Mb set and bands along v it
    // is C00 Mb C01 Mb C01 C10 C01 C11: three real triangles round Mb and three of zero area. A
    // change to the order can flip the winding or open a gap.
    const SubdivPoint *C00 = c.c00, *C10 = c.c10, *C01 = c.c01, *C11 = c.c11;
    const SubdivPoint* Mb = middle(c.bottom);
    const SubdivPoint* Mt = Mb ? nullptr : middle(c.top);
    const SubdivPoint* Mr = middle(c.right);
    const SubdivPoint* Ml = Mr ? nullptr : middle(c.left);
    using Rung = std::pair<const SubdivPoint*, const SubdivPoint*>;
    // Five is the longest case, for example Mb together with Mr, because at most one of Mb and Mt
    // and one of Mr and Ml is set.
    Rung rungs[5];
    int n = 0;
    auto add = [&](const SubdivPoint* a, const SubdivPoint* b) { rungs[n++] = {a, b}; };
    if (!sd.bands_along_u) {
        if (Mb) {
            add(C00, Mb);
            if (Ml) {
                add(Ml, Mb), add(Ml, C10), add(C01, C11);
            } else {
                add(C01, Mb), add(C01, C10);
                if (Mr) add(C01, Mr);
                add(C01, C11);
            }
        } else if (Mt) {
            add(C00, C10);
            if (Ml) {
                add(Ml, C11), add(Ml, Mt), add(C01, Mt);
            } else {
                if (Mr) add(C00, Mr);
                add(C00, C11), add(C00, Mt), add(C01, Mt);
            }
        } else {
            add(C00, C10);
            if (Mr) add(C01, Mr);
            if (Ml) add(Ml, C10);
            add(C01, C11);
        }
    } else {
        // With bands along u the rungs stand upright, high v first, which keeps the same winding
        // as the lying rungs above.
        if (Ml) {
            add(C01, Ml);
            if (Mt) {
                add(Mt, Ml), add(Mt, C00), add(C11, C10);
            } else {
                add(C11, Ml), add(C11, C00);
                if (Mb) add(C11, Mb);
                add(C11, C10);
            }
        } else if (Mr) {
            add(C01, C00);
            if (Mt) {
                add(C01, C10), add(Mt, Mr), add(C11, Mr);
            } else {
                if (Mb) add(C01, Mb);
                add(C01, C10), add(C01, Mr), add(C11, Mr);
            }
        } else {
            add(C01, C00);
            if (Mb) add(C11, Mb);
            if (Mt) add(Mt, C00);
            add(C11, C10);
        }
    }
    for (int i = 0; i < n; ++i)
        band_append(sd, k, i != 0, rungs[i].first, rungs[i].second);
}

/// Blends the four entries of a quadrant of the reference table at (a, b) of the leaf's unit square.
SubdivPoint blend(const ViewSubdiv& sd, double a, double b) {
    // The value 0.5 belongs to the upper quadrant. At a = 0.75, b = 0.25 the quadrant is qa = 1,
    // qb = 0 with x = y = 0.5, so entries 1, 2, 4 and 5 each weigh a quarter. The u and v of the
    // result are not computed.
    const std::size_t qa = a >= 0.5 ? 1 : 0, qb = b >= 0.5 ? 1 : 0;
    double x = qa ? 2 * a - 1 : 2 * a, y = qb ? 2 * b - 1 : 2 * b;
    // The table is 3 x 3, row by row along v: the quadrant's corners are its entries.
    constexpr std::size_t row = 3;
    const auto& t = sd.reference_table;
    const SubdivPoint& q00 = t[qa + row * qb];
    const SubdivPoint& q10 = t[qa + 1 + row * qb];
    const SubdivPoint& q01 = t[qa + row + row * qb];
    const SubdivPoint& q11 = t[qa + row + 1 + row * qb];
    double w00 = (1 - x) * (1 - y), w10 = x * (1 - y), w01 = (1 - x) * y, w11 = x * y;
    SubdivPoint p;
    p.point = q00.point * w00 + q10.point * w10 + q01.point * w01 + q11.point * w11;
    p.u_tangent = q00.u_tangent * w00 + q10.u_tangent * w10 + q01.u_tangent * w01 + q11.u_tangent * w11;
    p.v_tangent = q00.v_tangent * w00 + q10.v_tangent * w10 + q01.v_tangent * w01 + q11.v_tangent * w11;
    p.s = static_cast<float>(q00.s * w00 + q10.s * w10 + q01.s * w01 + q11.s * w11);
    p.t = static_cast<float>(q00.t * w00 + q10.t * w10 + q01.t * w01 + q11.t * w11);
    return p;
}

SubdivPoint average(const SubdivPoint& a, const SubdivPoint& b) {
    SubdivPoint p;
    p.point = (a.point + b.point) * 0.5;
    p.u_tangent = (a.u_tangent + b.u_tangent) * 0.5;
    p.v_tangent = (a.v_tangent + b.v_tangent) * 0.5;
    p.u = (a.u + b.u) / 2;
    p.v = (a.v + b.v) / 2;
    p.s = (a.s + b.s) / 2;
    p.t = (a.t + b.t) / 2;
    return p;
}

// Receives the strips of one trimmed leaf and writes each as a segment of its own. The attributes
// are blended from the reference table, so the table must hold that leaf until triangulation
// returns.
class CellStrips final : public LeafStripSink {
  public:
    explicit CellStrips(ViewSubdiv& sd) : sd_(sd) {}
    void strip(std::span<const Vec2> unit, std::span<const Vec3> model) override {
        for (size_t i = 0; i < unit.size(); ++i) {
            SubdivPoint p = blend(sd_, unit[i].x, unit[i].y);
            // Model points, when given, replace the blended positions and must match unit one to
            // one; the tangents and texture coordinates stay blended.
            if (!model.empty()) p.point = model[i];
            ViewSubdivPutVertex(sd_, p);
        }
        ViewEndSegment(sd_.ctx);
    }

  private:
    ViewSubdiv& sd_;
};

/// A leaf that trimming runs pass through: triangulated inside the loops.
void trimmed_cell(ViewSubdiv& sd, const SubdivRun* runs, const Cell& c) {
    // The table is shared by all trimmed leaves and filled anew for each: corners at 0, 2, 6 and
    // 8, edge middles at 1, 3, 5 and 7, centre at 4. A split edge gives its true sample, so that
    // the leaf meets its finer neighbour; other middles are averages.
    auto& t = sd.reference_table;
    t[0] = *c.c00;
    t[2] = *c.c10;
    t[6] = *c.c01;
    t[8] = *c.c11;
    t[1] = c.bottom ? c.bottom->sample : average(*c.c00, *c.c10);
    t[7] = c.top ? c.top->sample : average(*c.c01, *c.c11);
    t[3] = c.left ? c.left->sample : average(*c.c00, *c.c01);
    t[5] = c.right ? c.right->sample : average(*c.c10, *c.c11);
    t[4] = average(average(*c.c00, *c.c10), average(*c.c01, *c.c11));
    TrimmedLeaf leaf;
    leaf.ua = c.c00->u;
    leaf.va = c.c00->v;
    leaf.ub = c.c11->u;
    leaf.vb = c.c11->v;
    // The codes go round the leaf from c00 by way of the bottom edge, corners and middles in turn.
    // The flags in measured follow the same order and are false for a middle without a sample,
    // whose code 0 is only a filler.
    leaf.codes = {c.k00, code_of(c.bottom), c.k10, code_of(c.right),
                  c.k11, code_of(c.top),    c.k01, code_of(c.left)};
    leaf.measured = {true, c.bottom != nullptr, true, c.right != nullptr,
                     true, c.top != nullptr,    true, c.left != nullptr};
    leaf.runs = runs;
    // The leaf keeps a pointer to this array, so it has to live until triangulate_leaf is done.
    const SubdivPoint* refs[9];
    if (sd.boundary_set) {
        for (size_t i = 0; i < 9; ++i)
            refs[i] = &t[i];
        leaf.references = refs;
        leaf.model_base = sd.boundary_model;
        leaf.param_base = sd.boundary_param;
    }
    CellStrips sink(sd);
    triangulate_leaf(leaf, sd.leaf_work, sink);
}

void patch_cells(ViewSubdiv& sd, const SubdivPatch* patch, size_t k, const Cell& c);

void half_cell(ViewSubdiv& sd, const SubdivPatch* half, const SubdivRun* runs, size_t k, const Cell& c) {
    // Runs without a child patch mark a trimmed leaf. A null half without runs still goes to
    // patch_cells, which handles it as a whole leaf.
    if (!half && runs) {
        trimmed_cell(sd, runs, c);
    } else {
        patch_cells(sd, half, k, c);
    }
}

void patch_cells(ViewSubdiv& sd, const SubdivPatch* patch, size_t k, const Cell& c) {
    // Strict comparisons leave out cells that merely touch the current piece along its border.
    if (sd.crease_mode && !(c.c00->u < sd.crease_high_u && c.c00->v < sd.crease_high_v &&
                            c.c11->u > sd.crease_low_u && c.c11->v > sd.crease_low_v))
        return;
    // A split is followed only if both edges it ends on have samples, since these become corners
    // of the halves; otherwise the cell is treated as a leaf.
    if (patch && patch->u_split && c.bottom && c.top) {
        SubdivEdge* S = patch->split_line;
        // Bands are numbered like a binary heap: a split across the band direction sends band k to
        // 2k + 1 and 2k + 2, so band 2 yields 5 and 6. A split along the direction leaves both
        // halves in k, which is what makes a strip long.
        size_t k1 = sd.bands_along_u ? k : 2 * k + 1, k2 = sd.bands_along_u ? k : 2 * k + 2;
        const SubdivPoint *mb = &c.bottom->sample, *mt = &c.top->sample;
        Cell first{c.c00, mb,    c.c01,          mt,    c.bottom->first, c.top->first, c.left,
                   S,     c.k00, c.bottom->code, c.k01, c.top->code};
        Cell second{
            mb,    c.c10,       mt,   c.c11, c.bottom->second, c.top->second, S, c.right, c.bottom->code,
            c.k10, c.top->code, c.k11};
        half_cell(sd, patch->first, patch->runs_first, k1, first);
        half_cell(sd, patch->second, patch->runs_second, k2, second);
        return;
    }
    if (patch && patch->v_split && c.left && c.right) {
        SubdivEdge* S = patch->split_line;
        size_t k1 = sd.bands_along_u ? 2 * k + 1 : k, k2 = sd.bands_along_u ? 2 * k + 2 : k;
        const SubdivPoint *ml = &c.left->sample, *mr = &c.right->sample;
        Cell first{c.c00,         c.c10,          ml,    mr,    c.bottom,     S,
                   c.left->first, c.right->first, c.k00, c.k10, c.left->code, c.right->code};
        Cell second{
            ml,    mr,   c.c01, c.c11, S, c.top, c.left->second, c.right->second, c.left->code, c.right->code,
            c.k01, c.k11};
        // The low half goes first, so that rungs within a band are appended in rising order and
        // consecutive leaves can share one.
        half_cell(sd, patch->first, patch->runs_first, k1, first);
        half_cell(sd, patch->second, patch->runs_second, k2, second);
        return;
    }
    if (patch && patch->runs_first) {
        trimmed_cell(sd, patch->runs_first, c);
        return;
    }
    // No run crosses this leaf, so it is either wholly kept or wholly dropped. It is kept when the
    // codes of two opposite corners both point into it.
    if (sd.trimmed && !((c.k00 & (trim_toward_high_v | trim_toward_high_u)) &&
                        (c.k11 & (trim_toward_low_v | trim_toward_low_u))))
        return;
    leaf_rungs(sd, c, k);
}

// Reverses the list in place; the old head becomes the tail. The a and b of each pair stay as they
// are, so the winding flips, which band_emit makes up for.
void band_reverse(SubdivPair*& head, SubdivPair*& tail) {
    SubdivPair* previous = nullptr;
    SubdivPair* p = head;
    tail = head;
    while (p) {
        SubdivPair* next = p->next;
        p->next = previous;
        previous = p;
        p = next;
    }
    head = previous;
}

// Writes the bands as strips, running up one band and back down the next where their ends meet. A
// band that does not meet the one before starts a new segment.
void band_emit(ViewSubdiv& sd) {
    VIEWCONTEXT* ctx = sd.ctx;
    const size_t count = sd.band_heads.size();
    const SubdivPair* last = nullptr;
    bool last_joined = false;
    for (size_t step = 0; step < count; ++step) {
        size_t k = sd.bands_along_u ? count - 1 - step : step;
        SubdivPair*& head = sd.band_heads[k];
        SubdivPair*& tail = sd.band_tails[k];
        if (!head) continue;
        bool joined = false;
        if (last && last->a) {
            if (last_joined) {
                if (head->a == last->b) {
                    // Repeating this vertex shifts the strip by one place, which restores the
                    // normal winding after a reversed band. The triangles it adds have no area.
                    ViewSubdivPutVertex(sd, *last->b);
                } else {
                    ViewEndSegment(ctx);
                }
            } else if (tail->a == last->b) {
                // The previous band ends where this one also ends, so this one is run backwards.
                // Its rungs then wind the wrong way, and the repeated vertex shifts the parity to
                // correct that.
                band_reverse(head, tail);
                ViewSubdivPutVertex(sd, *last->b);
                joined = true;
            } else {
                ViewEndSegment(ctx);
            }
        }
        for (const SubdivPair* p = head; p; p = p->next) {
            if (!p->a) {
                ViewEndSegment(ctx);
                // A new segment starts again at even parity, so inside a reversed band its first
                // vertex has to be doubled as well.
                if (joined && p->next && p->next->a) ViewSubdivPutVertex(sd, *p->next->a);
                continue;
            }
            ViewSubdivPutVertexPair(sd, *p->a, *p->b);
        }
        last = tail;
        last_joined = joined;
    }
    ViewEndSegment(ctx);
}

/// Chord lengths of an edge tree between two samples; every node gets its texture coordinates as
/// the fraction of the length along the edge. Returns the edge's model length.
double chain_lengths(SubdivEdge* node, const SubdivPoint& start, const SubdivPoint& end) {
    // An edge without a further sample counts as a straight chord.
    if (!node) return length(end.point - start.point);
    node->first_length = chain_lengths(node->first, start, node->sample);
    node->second_length = chain_lengths(node->second, node->sample, end);
    return node->first_length + node->second_length;
}

// Needs the lengths left by chain_lengths. It works from the top down, because the children
// interpolate from the coordinates just given to this node's sample.
void chain_texture(SubdivEdge* node, const SubdivPoint& start, const SubdivPoint& end) {
    if (!node) return;
    double sum = node->first_length + node->second_length;
    // Lengths 3 and 1 give f = 0.75. Equal lengths take 0.5 directly, which also avoids 0 / 0 on
    // an edge collapsed to a point.
    double f = node->first_length == node->second_length ? 0.5 : node->first_length / sum;
    node->sample.s = static_cast<float>(start.s + f * (end.s - start.s));
    node->sample.t = static_cast<float>(start.t + f * (end.t - start.t));
    chain_texture(node->first, start, node->sample);
    chain_texture(node->second, node->sample, end);
}

struct EdgeLengths {
    double bottom, top, left, right;
};

// Sets texture coordinates on the split lines inside a cell and returns how long its lines are.
// The given lengths belong to the cell's four edges, and a leaf returns them unchanged. The edges'
// samples must already have their coordinates, since a split line is interpolated between two of
// them.
EdgeLengths cell_texture(SubdivPatch* patch, const Cell& c, EdgeLengths given) {
    if (patch && patch->u_split && c.bottom && c.top) {
        SubdivEdge* S = patch->split_line;
        double line = chain_lengths(S, c.bottom->sample, c.top->sample);
        // Has to come before the recursion: split lines deeper down may end on samples of S.
        chain_texture(S, c.bottom->sample, c.top->sample);
        const SubdivPoint *mb = &c.bottom->sample, *mt = &c.top->sample;
        Cell first{c.c00, mb, c.c01, mt, c.bottom->first, c.top->first, c.left, S, 0, 0, 0, 0};
        Cell second{mb, c.c10, mt, c.c11, c.bottom->second, c.top->second, S, c.right, 0, 0, 0, 0};
        EdgeLengths a = cell_texture(patch->first, first,
                                     {c.bottom->first_length, c.top->first_length, given.left, line});
        EdgeLengths b = cell_texture(patch->second, second,
                                     {c.bottom->second_length, c.top->second_length, line, given.right});
        return {a.bottom + b.bottom, a.top + b.top, std::max(a.left, a.right), std::max(b.left, b.right)};
    }
    if (patch && patch->v_split && c.left && c.right) {
        SubdivEdge* S = patch->split_line;
        double line = chain_lengths(S, c.left->sample, c.right->sample);
        chain_texture(S, c.left->sample, c.right->sample);
        const SubdivPoint *ml = &c.left->sample, *mr = &c.right->sample;
        Cell first{c.c00, c.c10, ml, mr, c.bottom, S, c.left->first, c.right->first, 0, 0, 0, 0};
        Cell second{ml, mr, c.c01, c.c11, S, c.top, c.left->second, c.right->second, 0, 0, 0, 0};
        EdgeLengths a = cell_texture(patch->first, first,
                                     {given.bottom, line, c.left->first_length, c.right->first_length});
        EdgeLengths b = cell_texture(patch->second, second,
                                     {line, given.top, c.left->second_length, c.right->second_length});
        // The same with the directions exchanged: v adds up and u takes the longest line.
        return {std::max(a.bottom, a.top), std::max(b.bottom, b.top), a.left + b.left, a.right + b.right};
    }
    return given;
}

/// Texture coordinates following the chord lengths of the edge trees, from (0, 0) at the window's
/// low corner to 0.995 at the far sides.
void patch_texture(ViewSubdiv& sd, const Cell& root) {
    auto& k = sd.corners;
    k[corner_00].s = 0, k[corner_00].t = 0;
    k[corner_10].s = 0.995f, k[corner_10].t = 0;
    k[corner_01].s = 0, k[corner_01].t = 0.995f;
    k[corner_11].s = 0.995f, k[corner_11].t = 0.995f;
    EdgeLengths lengths{};
    SubdivEdge* e[4] = {root.bottom, root.top, root.left, root.right};
    const SubdivPoint* ends[4][2] = {{&k[corner_00], &k[corner_10]},
                                     {&k[corner_01], &k[corner_11]},
                                     {&k[corner_00], &k[corner_01]},
                                     {&k[corner_10], &k[corner_11]}};
    double* out[4] = {&lengths.bottom, &lengths.top, &lengths.left, &lengths.right};
    // The window's edges come first, as the ends of the outermost split line lie on them.
    for (int i = 0; i < 4; ++i) {
        *out[i] = chain_lengths(e[i], *ends[i][0], *ends[i][1]);
        chain_texture(e[i], *ends[i][0], *ends[i][1]);
    }
    EdgeLengths total = cell_texture(sd.root, root, lengths);
    sd.longest_u_line = std::max(total.bottom, total.top);
    sd.longest_v_line = std::max(total.left, total.right);
    if (sd.texture_scaled) {
        const VIEWCONTEXT* ctx = sd.ctx;
        sd.texture_scale_u = sd.longest_u_line / ctx->textureSize.x;
        sd.texture_scale_v = sd.longest_v_line / ctx->textureSize.y;
    }
}

// Empties the lists without changing their size; the pairs themselves belong to sd.pairs.
void clear_bands(ViewSubdiv& sd) {
    std::fill(sd.band_heads.begin(), sd.band_heads.end(), nullptr);
    std::fill(sd.band_tails.begin(), sd.band_tails.end(), nullptr);
}

} // namespace

namespace {

/// Sets the band lists and the vertex layout for the context type and starts the output segment.
/// False when the bands would not fit in memory.
bool start_bands(ViewSubdiv& sd, VIEWCONTEXT* ctx) {
    // Bands follow the direction with more splits, which puts more leaves into each strip. Their
    // number then depends on the depth of splits in the other direction.
    sd.bands_along_u = sd.u_splits >= sd.v_splits;
    int depth = sd.bands_along_u ? sd.deepest_v : sd.deepest_u;
    if (depth > max_band_depth) return false;
    try {
        // Heap numbering needs this size: a depth of 2 uses indices 0 to 6 and gets 8 entries.
        sd.band_heads.assign(size_t{1} << (depth + 1), nullptr);
        sd.band_tails.assign(size_t{1} << (depth + 1), nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    sd.tangent_pair = ctx->contextType == VIEW_CONTEXT_MAPPED;
    sd.normals = ctx->contextType != VIEW_CONTEXT_FACETS;
    sd.texture = (ctx->options & VIEW_TEXTURE) != 0;
    sd.texture_scaled = sd.texture && (ctx->options & VIEW_TEXTURE_SIZE) != 0;
    std::int32_t flags = 0;
    if (ctx->contextType == VIEW_CONTEXT_MAPPED) flags = EOS_VERTEX_FRAME;
    if (ctx->contextType == VIEW_CONTEXT_SHADED) flags = EOS_VERTEX_NORMAL;
    if (sd.texture) flags |= EOS_TEXTURE;
    // Must be open before the walk, since trimmed leaves write vertices while it is still under
    // way.
    ViewBeginSegment(ctx, flags, 3);
    return true;
}

/// The cell of the whole window.
Cell window_cell(const ViewSubdiv& sd) {
    // The cell points to the corners inside sd, so coordinates that patch_texture sets later are
    // seen through it.
    const auto& k = sd.corners;
    const auto& kc = sd.corner_codes;
    return Cell{&k[corner_00],
                &k[corner_10],
                &k[corner_01],
                &k[corner_11],
                sd.window_edges[edge_bottom],
                sd.window_edges[edge_top],
                sd.window_edges[edge_left],
                sd.window_edges[edge_right],
                kc[corner_00],
                kc[corner_10],
                kc[corner_01],
                kc[corner_11]};
}

/// Meshes the window one crease-bounded piece at a time, each piece a face of its own, so that flat
/// facets never span a crease.
void mesh_between_creases(ViewSubdiv& sd, VIEWCONTEXT* ctx, const Cell& root) {
    const auto& k = sd.corners;
    const auto& Lu = sd.u_creases;
    const auto& Lv = sd.v_creases;
    const size_t nu = Lu.size(), nv = Lv.size();
    // Both indices stay odd and advance by two, and each piece begins where the last one ended.
    // With four entries in each list the upper limits are entries 1 and 3, which makes four
    // pieces, taken along u first.
    size_t i = 1, j = 1;
    double low_u = k[corner_00].u, low_v = k[corner_00].v;
    // Each pass advances i or j; the guard puts a fixed bound on the number of passes.
    for (size_t guard = 0; guard < (nu + 2) * (nv + 2); ++guard) {
        double high_u, high_v;
        if (i < nu) {
            high_u = Lu[i];
        } else {
            if (j >= nv) break;
            high_u = k[corner_11].u;
        }
        high_v = j < nv ? Lv[j] : k[corner_11].v;
        sd.crease_low_u = low_u, sd.crease_high_u = high_u;
        sd.crease_low_v = low_v, sd.crease_high_v = high_v;
        // The whole tree is walked again for every piece, and patch_cells drops the cells outside
        // the current limits.
        patch_cells(sd, sd.root, 0, root);
        band_emit(sd);
        ++ctx->faceCounter;
        // The lists are emptied together with the pool, because their pairs would otherwise be
        // handed out again while still linked.
        clear_bands(sd);
        sd.pairs.reset();
        if (nv == 0) {
            i += 2;
            low_u = high_u;
        } else if (nu == 0) {
            j += 2;
            low_v = high_v;
        } else {
            i += 2;
            low_u = high_u;
            if (i >= nu) {
                j += 2;
                low_v = high_v;
                if (j < nv) {
                    // A row along u is complete, so the next one starts again from the window's
                    // low u.
                    i = 1;
                    low_u = k[corner_00].u;
                }
            }
        }
        if (nu == 0 && j >= nv + 1) break;
        if (nv == 0 && i >= nu + 1) break;
    }
}

} // namespace

void ViewPatchMesh(ViewSubdiv& sd, VIEWCONTEXT* ctx) {
    if (!sd.root) return;
    // Set before anything else, as the writing helpers and patch_texture reach the context through
    // sd.
    sd.ctx = ctx;
    if (ctx->contextType == VIEW_CONTEXT_WIRE_MESH) {
        ViewPatchLines(sd, ctx);
        return;
    }
    if (!start_bands(sd, ctx)) return;
    const Cell root = window_cell(sd);
    if (sd.texture) patch_texture(sd, root);

    // Decided before the walk because patch_cells reads it. Only facet output is divided at
    // creases; the other types are meshed in one piece.
    sd.crease_mode =
        ctx->contextType == VIEW_CONTEXT_FACETS && (!sd.u_creases.empty() || !sd.v_creases.empty());
    if (!sd.crease_mode) {
        patch_cells(sd, sd.root, 0, root);
        band_emit(sd);
    } else {
        mesh_between_creases(sd, ctx, root);
    }
    clear_bands(sd);
}

} // namespace vhl
