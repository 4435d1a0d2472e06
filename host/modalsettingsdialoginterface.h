/*
 * Splits a driver's settings dialog into preparing it and running it.
 */
#pragma once

class ModalSettingsDialogInterface {
public:
    virtual ~ModalSettingsDialogInterface() {}
    virtual int initModalSettingsDialog() = 0;
    virtual int execModalSettingsDialog() = 0;
};
