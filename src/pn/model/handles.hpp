// Element handles: the numbers that other programs hold for display objects.
//
// A program that talks to the viewer names objects by handle, never by address. A handle is
// 8 x (index + 1) for an index into one table that only grows, so a handle is never zero, always a
// multiple of eight and never given to a second object, not even after the model has been reset.
// Looking a handle up, and finding an object's handle, both take constant time. When an object is
// freed its entry is cleared, and the handle then names nothing.
#pragma once

#include <cstdint>

struct display_object;

/// The handle that names no object.
inline constexpr std::uint32_t no_handle = 0;
/// The most handles a run can give out: the largest multiple of eight that fits in 32 bits.
inline constexpr std::uint64_t handle_capacity = (std::uint64_t(1) << 32) / 8 - 1;

/// The object's handle, given out on first use; no_handle for a null object, or when every handle of
/// the run has been given out.
std::uint32_t handle_of(const display_object* object);

/// The object a handle names; null for no_handle, a value that is no multiple of eight, a value never
/// given out, or the handle of an object that has been freed since.
display_object* object_of_handle(std::uint32_t handle);

/// Clears the entry of an object that is being freed; nothing when it has no handle.
void handles_forget(const display_object* object);

/// Clears every entry (the whole model is freed); handles given out so far stay spent.
void handles_clear();

/// Entries that still name an object.
std::uint64_t handles_live_count();

/// Forgets everything, the spent handles too (tests).
void handles_reset_for_tests();
