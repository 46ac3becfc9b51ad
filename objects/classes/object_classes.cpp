// The start-up of the object class layer: the presentation library calls it
// after the core's GRInitClasses, so the classes register themselves and
// the core never reaches up to them.
#include "objects/classes/object_classes.h"

#include "objects/classes/bitmap_object.h"

void GRRegisterObjectClasses() {
    GRSelGroupRegister();
    GRGroupRegister();
    GRShapeRegister();
    GRShapeRegisterFrame();
    GRCurveRegister();
    GRShapeRegisterEllipse();
    GRArcRegister();
    GRBmpRegister();
}
