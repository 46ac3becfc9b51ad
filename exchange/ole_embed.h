// Embedded OLE objects (class 28). The player runs no OLE servers: while a
// page is read, the object fetches the picture the OLE runtime stored for
// it (its presentation stream) and leaves an ordinary picture object in its
// place. Everything else it answers as the shape class it derives from.
#pragma once

#include "objects/classes/pictures/picture_object.h"
#include "objects/core/object_types.h"

// Record type of the object (ahead of the shape record it derives from).
inline constexpr WORD GR_REC_OLE_EMBED = 78;
// Properties the replacement picture carries: the object number and the
// two further values of the record.
inline constexpr WORD OLE_PROP_OBJECT = GR_PROP_PICT_OBJECT;
inline constexpr WORD OLE_PROP_VALUE1 = GR_PROP_PICT_VALUE1;
inline constexpr WORD OLE_PROP_VALUE2 = GR_PROP_PICT_VALUE2;
// The stored picture: a header of this size, then Windows-metafile bits.
inline constexpr DWORD OLE_PRES_HEADER_SIZE = 40;
inline constexpr const char* OLE_PRES_STREAM = "\002OlePres000";

struct IStorage;

// The stored picture of object `number` in the embeddings storage `root`,
// as a new picture object at `box`; it takes the place of `object` (moved
// just behind it, and the object deleted) when one is given. Null when the
// stored picture is missing or unusable.
GRObject* OlePictureFromStorage(GRContext* context, GRObject* object, IStorage* root, LONG number,
                                const GRRect& box);

// 1 when the class was registered now; 0 when it was already, or memory ran out.
int OleRegisterObjClass();
GRParam OleEmbedProc(UINT message, GRContext* context, GRObject* object, GRParam p1, GRParam p2);
