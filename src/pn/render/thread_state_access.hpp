// The drawing thread's record as the draw methods reach it.
//
// The record keeps the loaded move transform as an opaque pointer compared by address only; these
// helpers keep it typed as the geometry's move matrix on this side. Include this before any other
// header that brings in the thread's record.
#pragma once

#define move_matrix draw_state_move_key
#include "pn/render/draw_state.hpp"
#undef move_matrix

#include "pn/shapes/geometry.hpp"

/// The move transform loaded for a view slot (null: the plain view matrix).
inline const move_matrix* loaded_move(const draw_thread_state& state, int slot) {
    return reinterpret_cast<const move_matrix*>(state.move_transform[std::size_t(slot)]);
}
inline void set_loaded_move(draw_thread_state& state, int slot, const move_matrix* m) {
    state.move_transform[std::size_t(slot)] = reinterpret_cast<const draw_state_move_key*>(m);
}
