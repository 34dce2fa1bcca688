// Pointee: the polymorphic root of everything a Ptr may point at.
#ifndef TVLO_LANG_POINTEE_H
#define TVLO_LANG_POINTEE_H

class Pointee {
public:
    virtual ~Pointee() = default;

protected:
    Pointee() = default;
};

#endif
