/*
 * image_codec.h - the pixel codings of image records: the run-length code
 * of mapped 8 images and JPEG through libjpeg, in memory.
 *
 * The JPEG functions keep libjpeg's error exit (a longjmp back into the
 * function) away from C++ objects: between the recovery point and the
 * library calls only plain data lives.
 */
#pragma once

class TK_Image_Data_Buffer;

namespace tk_image {

/* Run-length codes n bytes into out (used set to the coded length; out
 * grows as needed). Answers false when memory ran out. */
bool rle_encode(unsigned char const *in, int n, TK_Image_Data_Buffer &out);

/* Results of rle_decode. */
enum class Rle { Ok, Run_Exhausted, Run_Overflow, Literal_Exhausted, Literal_Overflow, Not_Filled };

/* Decodes in (n bytes) into exactly out_n bytes of out. */
Rle rle_decode(unsigned char const *in, unsigned int n, unsigned char *out, int out_n);

/* JPEG-codes width x height RGB pixels (3 bytes each, rows one after
 * another) into out at quality 0-100; used is set to the coded length.
 * Answers false on a libjpeg error or when memory ran out. */
bool jpeg_encode(unsigned char const *rgb, int width, int height, int quality,
                 TK_Image_Data_Buffer &out);

/* Reads the JPEG header of data: 0 with *width and *height set, 1 when
 * the data is no readable JPEG. */
int jpeg_read_size(unsigned char const *data, unsigned int size, int *width, int *height);

/* Results of jpeg_decode. */
enum class Jpeg { Ok, Failed, Size_Differs, Too_Many_Scans };

/* Most scans a JPEG may hold. A genuine progressive picture has a few
 * dozen; thousands of tiny scans only make each one go over the whole
 * picture again, so the decoder stops past this many. */
constexpr int kMaxJpegScans = 1000;

/* Decodes JPEG data into width x height RGB pixels; refuses data whose
 * header gives another size before any pixel is decoded, and data of
 * more than kMaxJpegScans scans as soon as the next scan begins. */
Jpeg jpeg_decode(unsigned char const *data, unsigned int size, int width, int height,
                 unsigned char *rgb);

} // namespace tk_image
