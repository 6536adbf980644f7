// Texture images: a raster file read once, scaled to powers of two, gamma-corrected, blended with
// the material colour, its key colour made transparent, and kept in the shared texture store that
// every rendering context draws from.
//
// A material's texture map holds one image; maps naming the same file share it through a reference
// count. Names from files go through the path resolver, so stored '\' separators and the wrong case
// still find the file. A file that cannot be found or read leaves its objects in their own colour.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct texture_image {
    int reference_count = 1;
    std::uint32_t texture = 0;           ///< the shared store's id; 0 while not cached there
    std::vector<std::uint8_t> rows;      ///< height rows, 3 or 4 bytes a pixel, rows padded to 4 bytes
    std::uint16_t gamma = 0;             ///< gamma times 100; 0 the default
    std::uint8_t blend = 0;              ///< blend weight times 255 (kept for the materials module)
    std::uint8_t key_colour = 0;         ///< 1: pixels of the key colour are transparent (4 bytes a pixel)
    std::uint16_t width = 0, height = 0; ///< powers of two
    std::string file_name;               ///< the path as found
};

/// Bytes of cached textures, width x height x 4 each (reported only).
struct texture_store_state {
    std::int64_t bytes_used = 0;
    /// Shows a loading message in the message strip ("" clears it); may be null.
    std::function<void(const std::string& text)> loading_message;
    /// Uploads pixels to the shared store; null: the renderer's store of the main view's context.
    /// Returns the id, 0 when it cannot be cached.
    std::function<std::uint32_t(int width, int height, bool alpha, const std::vector<std::uint8_t>& rows)>
        upload;
    std::function<void(std::uint32_t texture)> remove;
};
texture_store_state& texture_store();

/// Finds the texture file: the name through the path resolver, else the part after its last '/' or
/// '\'. Prints "Could not open texture %s on path or current directory" and returns null when
/// neither can be opened.
std::unique_ptr<texture_image> texture_open(std::string_view name);

/// Reads the image into the texture store. `blend` is the map's red, green and blue offsets and its
/// weight: each component becomes gamma(v) x weight + offset. False when the file cannot be read or
/// memory runs out (the image is then unusable).
bool texture_load(texture_image& image, const std::array<float, 4>& blend);

/// Drops one map's use of an image made by texture_open (its owner released to the maps); the last
/// use frees it and its stored texture.
void texture_release(texture_image* image);

/// The power-of-two edge the store uses for an image edge (at most the context's largest size).
unsigned texture_edge(unsigned size);
