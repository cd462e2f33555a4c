// Decoder of DDS surfaces: DXT1/3/5 or uncompressed BGR(A), with mipmaps.
#pragma once
#include <string>

#include "graphics/TEX_utils.h"
#include "platform/xmap.h"

// Reads the header of the DDS file in [begin, end). On success *data points
// at level 0 inside the file (nothing is copied), the image describes the
// surface and gamma is 1.8 or 2.2. Returns 0 for anything else, with a log
// line when the file is a DDS whose header cannot be used.
int TEX_decode_dds(const std::string& name, const unsigned char* begin, const unsigned char* end,
                   const unsigned char** data, TEX_image_desc* image, float* gamma);

// The same over a mapped file; *data points into the file's view.
int TEX_decode_dds(const std::string& name, xmap_file& file, const unsigned char** data,
                   TEX_image_desc* image, float* gamma);
