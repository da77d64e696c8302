// Pedigree application. Only what the core calls is declared so far; the
// pedigree reader brings the rest.
#ifndef CVN_PEDIGREE_H
#define CVN_PEDIGREE_H

class WCSP;

class Pedigree {
public:
    void save(const char* fileName, WCSP* wcsp, bool corrected, bool reduced);
};

#endif
