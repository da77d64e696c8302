// Virtual arc consistency engine. Only what the core holds is declared so
// far; virtual arc consistency brings the rest.
#ifndef CVN_VAC_H
#define CVN_VAC_H

class WCSP;

class VACExtension {
public:
    explicit VACExtension(WCSP* w);
    virtual ~VACExtension();

    void minsumDiffusion();
    void printStat(bool ini);
};

#endif
