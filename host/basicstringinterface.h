#pragma once

// A text result object owned by the host: the driver hands texts back by assigning them.
class BasicStringInterface {
public:
    virtual ~BasicStringInterface() {}
    // Replaces the content with `text`.
    virtual void assign(const char* text) = 0;
};
