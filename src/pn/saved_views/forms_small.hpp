// The small modal forms of the saved views: the destination of a move or of a copy, frame-number
// arithmetic, a new group, renaming a group, the background colour and the partial-recall mask.
//
// Each opening routine creates its form, runs it until it is accepted (1) or cancelled (-1) and
// destroys it; -2 means the form could not be created (already reported). Entry errors are shown
// in a box and keep the form open with nothing changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pn/saved_views/saved_views.hpp"

/// Which mask the partial-recall form edits.
enum : int { recall_mask_view = 0, recall_mask_motion = 1 };

/// Frame arithmetic operators, by their row in the operator list.
enum : int { frame_op_add = 0, frame_op_subtract = 1, frame_op_multiply = 2, frame_op_divide = 3 };

/// What the small forms keep between uses.
struct small_forms_state {
    int last_operator_row = frame_op_add;
    int last_operand = 1;
};
small_forms_state& small_forms();
void small_forms_reset();

/// Destination group of a move, or of a copy of `count` views; `word` is "Move" or "Copy". Only an
/// existing group of the current group's view kind other than the current group is accepted.
int vw_move_form_open(std::string& destination, int count, std::string_view word);
/// Destination group and new name of a copy of one view of the current group.
int vw_copy_form_open(std::string& destination_group, std::string& new_name, const saved_view& view);
/// Arithmetic on the frame numbers of the selected views or of a range of the group's frames.
/// `on_apply` runs after each apply that keeps the form open (the caller refreshes its list).
/// 1 when the operation was applied on acceptance.
int vw_frame_ops_form_open(view_group& group, const std::vector<saved_view*>& selected,
                           const std::function<void()>& on_apply);
/// Name, view kind and description of a new group.
int vw_newgrp_form_open(std::string& name, int& kind, std::string& description);
/// New name and description of the group; on 1 both are replaced.
int vw_rename_form_open(view_group& group);
/// A background colour (0xRRGGBB); `chosen` is always written, the caller uses it only on 1.
int vw_background_form_open(std::uint32_t current, std::uint32_t& chosen);
/// The sixteen bits of a partial-recall mask; bits above them stay. 1 after the mask was updated.
int vw_recall_mask_form_open(int which, int& mask);

/// One frame operation: the new frame number (a negative result becomes 0; the result is kept
/// within 32 bits). `op` is the operator character (+ - * /); another character changes nothing.
std::int32_t frame_op_result(std::int32_t frame, char op, std::int32_t operand);
/// Applies (or with apply false only counts) an operation on the views; gives the number of frame
/// numbers that become 0 and were not 0 before.
int frame_ops_run(const std::vector<saved_view*>& views, char op, std::int32_t operand, bool apply);
/// The views of the group whose frame lies in start..stop (swapped when start is larger).
std::vector<saved_view*> frame_range_views(view_group& group, std::int32_t start, std::int32_t stop);

/// Colour of the colour bar's components 0..1.
std::uint32_t colour_from_components(double red, double green, double blue);
