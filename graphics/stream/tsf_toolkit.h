/*
 * tsf_toolkit.h - the public header of the TSF stream toolkit: the
 * toolkit, the handler base, the status codes and the generic record
 * handlers of the file structure, the dictionary and instancing.
 *
 * The toolkit reads and writes TSF streams record by record, independent
 * of the scene; the scene binding and the markup add-in derive from these
 * classes.
 */
#pragma once

#include "graphics/stream/data_accumulator.h"
#include "graphics/stream/dictionary_records.h"
#include "graphics/stream/instances.h"
#include "graphics/stream/mesh.h"
#include "graphics/stream/opcode_handler.h"
#include "graphics/stream/opcode_table.h"
#include "graphics/stream/shell.h"
#include "graphics/stream/stream_toolkit.h"
#include "graphics/stream/structure_records.h"
#include "graphics/stream/translator.h"
#include "graphics/stream/tsf_types.h"
