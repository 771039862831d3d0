#include "game/packages/pkg_fs.h"

PackageFileSystem* pkg_file_system;
BlobCache* pkg_blob_cache;

uint32_t pkg_stream_add_ref(StreamObject* s) { return s ? __atomic_add_fetch(&s->refs, 1u, __ATOMIC_ACQ_REL) : 0; }
