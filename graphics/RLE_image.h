// Run-length coded 32-bit pictures: a large frame kept coded in memory and
// handed out rectangle by rectangle.
//
// The coded image is a sequence of signed 32-bit words: a literal is a
// count n > 0 and n pixel words; a run is -n and one pixel word standing
// for n pixels; one 0 word after the last picture row ends a picture with
// fewer rows than the frame. Rows are cut into segments of the tile width
// and no token crosses a segment. The vector carries the length, so
// readers stop at the end of the data whatever the words claim.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/TEX_utils.h"

using RLE_coded = std::vector<int32_t>;

// Codes the picture (width, height and row padding from the descriptor;
// rows follow one another, each width pixels plus the padding bytes) into
// a full_width x full_height frame cut into tile_width segments. False,
// with out emptied, when the picture is larger than the frame or the sizes
// make no frame.
bool RLE_encode(const TEX_image_desc& image, const void* pixels, int full_width, int full_height, int tile_width,
                RLE_coded& out);
// Skips `skip` frame pixels, then writes height rows of width pixels,
// packed, into dest, skipping `gap` frame pixels after each row. Pixels
// past the picture or past the data are 0. A token that runs over a row's
// end goes on into the gap and the next row.
void RLE_decode_rect(const RLE_coded& coded, int skip, int gap, int width, int height, uint32_t* dest);
// The same walk, blending each pixel onto dest with RLE_blend_pixel at
// opacity 0..256; runs of pixel 0 leave dest alone; the end of the picture
// ends the blit.
void RLE_blit(const RLE_coded& coded, int skip, int gap, int width, int height, uint32_t* dest, int opacity);
// Alpha in bits 24-31, three colour channels below treated alike.
void RLE_blend_pixel(uint32_t* dest, uint32_t src, int opacity);
