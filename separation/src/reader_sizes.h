/* Byte sizes of the arrays the file readers allocate from counts found in
 * their input. */
#ifndef READER_SIZES_H
#define READER_SIZES_H

#include <stddef.h>
#include <stdint.h>

/* count * size, or SIZE_MAX when the product does not fit in size_t (a
 * 32-bit size_t wraps for counts read from a file); the checked allocators
 * then fail with their own message instead of handing out a short block. */
static inline size_t readerArrayBytes(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size)
        return SIZE_MAX;
    return count * size;
}

#endif
