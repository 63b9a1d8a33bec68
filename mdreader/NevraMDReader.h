/*
 * NevraMDReader.h - the public header of the metadata and preview reader.
 *
 * Programs include this one header; reader add-ins include it too and
 * derive their readers from EFileReader.
 */
#pragma once

#include "mdreader/EApplicationFileIO.h"
#include "mdreader/EBitmap.h"
#include "mdreader/EDbImage.h"
#include "mdreader/EFile.h"
#include "mdreader/EFileArchive.h"
#include "mdreader/EFileFilter.h"
#include "mdreader/EFileReader_Nevra.h"
#include "mdreader/EMDReader.h"
#include "mdreader/EStream.h"
#include "mdreader/MDReaderServer.h"
