// The drawing thread's record as the draw methods reach it: the move transform loaded per view slot.
#pragma once

#include "pn/render/draw_state.hpp"
#include "pn/shapes/geometry.hpp"

/// The move transform loaded for a view slot (null: the plain view matrix).
inline const move_matrix* loaded_move(const draw_thread_state& state, int slot) {
    return state.move_transform[std::size_t(slot)];
}
inline void set_loaded_move(draw_thread_state& state, int slot, const move_matrix* m) {
    state.move_transform[std::size_t(slot)] = m;
}
/// Stands for "some other matrix is loaded": an object under any move, or none, loads its own again.
const move_matrix* unknown_loaded_move();
