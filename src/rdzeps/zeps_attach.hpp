// The elements that steer loading: the design-file header (units, views, level masks, level
// symbology switch, global origin), the level-symbology element and reference attachments.
#pragma once

#include <cstdint>
#include <string>

#include "base/vec.hpp"
#include "rdzeps/zeps_element.hpp"
#include "rdzeps/zeps_file.hpp"

/// Reads the header's working units into the file (values below 1 are taken as 1).
void zeps_read_header(const zeps_element& header, zeps_file& file);

/// From the given index (when 0..7 and displayed), else from 0, finds the first displayed view:
/// sets the file's view-0 level masks from it and the level-symbology switch; returns its index,
/// or the given index when no view is displayed.
int zeps_choose_header_view(const zeps_element& header, zeps_file& file, int view_index);

/// Only the level-symbology switch of the header's first displayed view, for a master whose level
/// masks came from its view data.
void zeps_header_level_symbology(const zeps_element& header);

/// The camera of the header's first displayed view. Sets the global origin to that view's centre.
struct zeps_header_camera {
    bool found = false;
    base::Vec3 eye, target, up;
    int width = 0, height = 0;
    double eye_distance = 0;
};
zeps_header_camera zeps_header_view(const zeps_element& header);

void zeps_read_level_symbology(const zeps_element& e, zeps_level_symbology& out);
void zeps_reference_level_symbology(const zeps_element& attachment, zeps_level_symbology& out);
/// The symbology mask of a level-symbology flags word.
std::uint16_t zeps_symbology_mask(std::uint16_t flags);
bool zeps_level_symbology_enabled();

struct zeps_attachment_names {
    std::string file_name;    ///< lower case, device and directory dropped, version cut
    std::string logical_name; ///< the stored one, else the file name's base name
};
zeps_attachment_names zeps_read_attachment_names(const zeps_element& attachment);
/// The attachment's transform, relative to the global origin.
zeps_transform zeps_attachment_transform(const zeps_element& attachment);
/// Whether the attachment is displayed (word 53 bit 1).
bool zeps_attachment_displayed(const zeps_element& attachment);

/// Pass 1: finds, opens and scans the reference with the view's level masks.
void zeps_read_attachment_pass1(const zeps_element& attachment, int view_index);
/// Pass 2: the element reader of attachments; runs pass 2 over the reference there and then.
void zeps_read_attachment(zeps_element& attachment, zeps_file& file);
