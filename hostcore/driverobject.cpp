/*
 * Looks up the driver's facets once, at construction, and afterwards hands out the stored
 * pointers, which end with the root object.
 */
#include "hostcore/driverobject.h"

#include "host/domedriverinterface.h"
#include "host/modalsettingsdialoginterface.h"
#include "host/serialportparams2interface.h"
#include "host/x2plugin.h"

namespace {

template <class Facet>
Facet* facetOf(DriverRootInterface& root, const char* name) {
    // Starts as null, so that a query which leaves it untouched reads as a facet not offered.
    void* facet = nullptr;
    root.queryAbstraction(name, &facet);
    return static_cast<Facet*>(facet);
}

}  // namespace

// `root` must not be null, since both lookups dereference it.
DriverObject::DriverObject(DriverRootInterface* root)
    : root(root), domeFacet(static_cast<DomeDriverInterface*>(root)),
      portFacet(facetOf<SerialPortParams2Interface>(*root, SerialPortParams2InterfaceName)),
      dialogFacet(facetOf<ModalSettingsDialogInterface>(*root, ModalSettingsDialogInterfaceName)) {}

DriverObject::~DriverObject() { delete root; }
