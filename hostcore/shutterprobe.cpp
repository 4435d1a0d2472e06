#include "hostcore/shutterprobe.h"

#include "host/domedriverinterface.h"
#include "hostcore/linefinding.h"
#include "hostcore/linewatch.h"
#include "hostcore/unitverbs.h"

namespace {

// One test, believed only when the shutter's state came as a number: noise reads as open.
bool testSays(const LineWatch& line, DomeDriverInterface& dome, int (DomeDriverInterface::*test)(bool*)) {
    const std::size_t mark = line.exchanges();
    bool complete = false;
    const int code = (dome.*test)(&complete);
    return code == 0 && complete && answeredWithNumber(line, UnitVerbs::Shutter, mark);
}

}  // namespace

ShutterView askShutter(DomeDriverInterface& dome, const LineWatch& line) {
    // The close test first: asked second, it would leave the driver counting a moving shutter as
    // open, which the open test, asked last, puts right again.
    if (testSays(line, dome, &DomeDriverInterface::dapiIsCloseComplete)) return ShutterView::Closed;
    if (testSays(line, dome, &DomeDriverInterface::dapiIsOpenComplete)) return ShutterView::Open;
    return ShutterView::Unknown;
}
