// Default objects: the "Default objects" page holds one sample object per
// class, whose attributes and named style a new object of that class
// takes. Curves (class 13) have two samples, open and closed (attribute
// 47). The first text block of the page is the default text object, which
// also serves push buttons and text shapes.
#pragma once

#include "presentation/pages.h"

inline constexpr WORD DEF_ATTR_CLOSED = 47;

GRObject* DefFindSample(PrsDoc* doc, GRObject* object);
GRObject* DefFindSampleOf(PrsDoc* doc, WORD classId, int closed);
GRObject* DefTextSample(PrsDoc* doc);
// An attribute of the sample a class uses (buttons and text shapes the
// text sample, connectors the open curve); 0 when none.
int32_t DefGetAttr(PrsDoc* doc, WORD classId, int closed, WORD id);
// A new object's defaults; lineKind 0 makes a curve closed, above 1 gives
// it attribute 16. 0 when the class has no sample to take from.
int DefApply(PrsDoc* doc, GRObject* object, int lineKind);
// The object's look becomes its class's default; 0 without a sample.
int DefTakeFrom(PrsDoc* doc, GRObject* object);
void DefCopyColors(PrsDoc* doc, GRObject* object);
void DefCopyAttr(PrsDoc* doc, GRObject* object, WORD id);
// The text sample's level-1 font (attribute 300, a name-table index).
int32_t DefTextFont(PrsDoc* doc);
// After a load: an unstyled text sample takes the level fonts of the first
// push button on the master pages named by "Default Outline Master".
void DefFontsFromMaster(PrsDoc* doc);
// The five samples of a new presentation and their attributes; 0 when one
// could not be made.
int DefMakeSamples(PrsDoc* doc);
void DefSetSampleAttrs(PrsDoc* doc);
