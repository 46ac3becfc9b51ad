// The start-up of the object class layer: the presentation library calls it
// after the core's GRInitClasses, so the classes register themselves and
// the core never reaches up to them.
#include "objects/classes/object_classes.h"

#include "objects/classes/bitmap_object.h"
#include "objects/classes/connector_object.h"
#include "objects/classes/pictures/picture_object.h"
#include "objects/classes/prim_arrays.h"
#include "objects/classes/table_object.h"

void GRRegisterObjectClasses() {
    GRSelGroupRegister();
    GRGroupRegister();
    GRShapeRegister();
    GRShapeRegisterFrame();
    GRCurveRegister();
    GRShapeRegisterEllipse();
    GRArcRegister();
    GRPRegister();
    GRTableRegister();
    GRConnRegisterLinks();
    GRConnRegister();
    GRBmpRegister();
    GRPictRegister();
}
