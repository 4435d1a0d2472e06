#pragma once

// The host's persistent settings store, addressed by section and key.
class BasicIniUtilInterface {
public:
    virtual ~BasicIniUtilInterface() {}

    // The stored value, or `defaultValue` when there is none.
    virtual int readInt(const char* section, const char* key, const int& defaultValue) = 0;
    // 0 on success.
    virtual int writeInt(const char* section, const char* key, const int& value) = 0;
    // 0 on success.
    virtual int writeDouble(const char* section, const char* key, const double& value) = 0;
    // Leaves the stored text, or `defaultText`, terminated in `destination` (at most size - 1
    // characters). `defaultText` and `destination` may be the same buffer.
    virtual void readString(const char* section, const char* key, const char* defaultText, char* destination,
                            int size) = 0;
    // 0 on success.
    virtual int writeString(const char* section, const char* key, const char* text) = 0;
};
