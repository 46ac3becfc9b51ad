// The predefined shape library's symbol side: library 1, 54 symbols that
// text shapes draw as their frame. A drawing is never stored: each paint,
// bounds query, hit test or conversion generates temporary curves laid out
// on the owner's frame, uses them and destroys them.
//
// Record format (signed 16-bit words): length in words, layout kind (1 for
// every symbol), attribute row of the first primitive, reference rectangle
// x1 y1 x2 y2 (mapped onto the frame; also the text area), then elements
// {type, point count, points}, a separator {4, row} before each further
// primitive. Element types: 1 closed polygon, 0/7/8/9 open polyline, 6
// ellipse from a rectangle, others a Bezier path.
//
// Library 0 holds the connector shapes (connector_shapes.cpp); their
// elements are laid along the connector by the record's layout kind.
#pragma once

#include "objects/core/object_types.h"

#include <cstdint>
#include <vector>

inline constexpr int SHP_SYMBOL_COUNT = 54;
inline constexpr int SHP_CONNECTOR_COUNT = 95;
inline constexpr int SHP_ROW_COUNT = 28;

// Override bits: the owner's own value replaces the symbol's row.
inline constexpr WORD SHP_OVERRIDE_LINE_COLOUR = 0x01;
inline constexpr WORD SHP_OVERRIDE_LINE_WIDTH = 0x02;
inline constexpr WORD SHP_OVERRIDE_LINE_STYLE = 0x04;
inline constexpr WORD SHP_OVERRIDE_FILL1 = 0x08;
inline constexpr WORD SHP_OVERRIDE_FILL2 = 0x10;
inline constexpr WORD SHP_OVERRIDE_FILL_TYPE = 0x20;
inline constexpr WORD SHP_OVERRIDE_SHADOW = 0x40;

struct ShpRequest {
    int32_t library;
    WORD index;
    const GRPoint* frame; // two points: (left, top), (right, bottom)
    WORD overrides;
    GRObject* owner;
    const GRRect* pick;
    double angle; // radians
    WORD mirrorX;
    WORD mirrorY;
    WORD firstHorizontal;
};

struct ShpGenState;

// Seven values per row: width code, line style, line colour, fill 1,
// fill 2, fill type, shadow direction.
const WORD* ShpAttrRow(int row);
// The words of a record (index modulo the library size); null for a
// library that is not built.
const int16_t* ShpFindRecord(int32_t library, int index);

// The words of library 0, and the layout of element e (1 the first) of a
// connector shape of layout kind `kind` onto the frame.
const std::vector<int16_t>& ShpConnectorRecords();
void ShpConnectorLayout(int kind, int e, const GRPoint reference[2], const GRPoint frame[2],
                        bool firstHorizontal, std::vector<GRPoint>& points);

ShpGenState* ShpBegin(GRContext* context, const ShpRequest* request);
GRObject* ShpNext(GRContext* context, ShpGenState* state, int layout);
void ShpEnd(ShpGenState* state);

int ShpPaint(GRContext* context, ShpRequest* request);
int ShpGetBounds(GRContext* context, const ShpRequest* request, GRRect* out);
GRParam ShpHitTest(GRContext* context, const ShpRequest* request);
GRObject* ShpToGroup(GRContext* context, const ShpRequest* request);
// Bounds of the unlaid drawing and the record's reference rectangle, both
// in the record's own coordinates.
int ShpGetTextBox(GRContext* context, const ShpRequest* request, GRRect* bounds, GRRect* reference);
int ShpGetAttr(const ShpRequest* request, WORD id, void* out);
