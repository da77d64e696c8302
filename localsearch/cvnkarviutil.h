// The local-search command: normalising and splitting it into words, the
// word readers and the grammar that builds the algorithm from them, the
// trial runner, population sorting, and the trace and report writers.
#ifndef CVN_KARVIUTIL_H
#define CVN_KARVIUTIL_H

#include <list>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "localsearch/cvncsproblem.h"
#include "localsearch/cvnkarvialgo.h"

// The replacement character as the library stores its accented letters.
#define KARVI_FFFD "\xEF\xBF\xBD"

// The trace stream: standard output at a trace level other than 0, none at 0.
extern std::ostream* ofile;

// A command error, with its message exactly as it is written on standard
// error; the caller writes it and ends with status 1.
class KarviCommandError : public std::runtime_error {
public:
    explicit KarviCommandError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

void removeSpaces(std::string& text);
// Leading blanks erased, then removeSpaces.
std::string normaliseCommand(const std::string& command);
// Cuts the text at every separator into new words (an empty word between two
// separators in a row); *words gets count + 1 entries, the last one null.
int split(const char* text, char separator, char*** words);
void free_words(char** words, int count);

void definir_liste_methodes(std::list<std::string>& methods);
bool is_population_method(const std::string& method);

// The word after index, advanced past; an empty word once the words end.
const char* next_word(char** words, int& index);

int argument2ul(const char* word, const std::string& label);
double argument2d(const char* word, const std::string& label);
double argument2bd(const char* word, const std::string& label, double min, double max);
int argument2bul(const char* word, const std::string& label, int min, int max);
std::string argument2lp(const char* word, const std::string& label, std::list<std::string>& methods);

void arguments_borneinf(char** words, int& index, long long& lower);
IncompleteAlgorithm* algo_creation(char** words, int& index, int& population, int& seed, int& trials);
LSAlgorithm* algo_marche(char** words, int& index, std::string& method, int for_population);
GWWAlgorithm* algo_gww(char** words, int& index, std::string& method, int& population, std::list<std::string>& methods);
void arguments_tracemode(char** words, int& index);

int arguments_arret(char** words, int& index);
double arguments_tempscpu(char** words, int& index);
int arguments_algorithme(char** words, int& index);
double arguments_metropolis(char** words, int& index);
int arguments_tabu(char** words, int& index);
double arguments_recuit(char** words, int& index);
int arguments_marcheseuil(char** words, int& index);
double arguments_grwrate(char** words, int& index);
double arguments_gww_distance_median(char** words, int& index);
double arguments_gww_distance_meilleur(char** words, int& index);
int arguments_gww_adaptatif(char** words, int& index);
void arguments_gww_sans_seuil(char** words, int& index, int& killed, int& iterations);
std::string arguments_gww_marche(char** words, int& index, std::list<std::string>& methods);

// The whole command after the three leading words: lower bound, algorithm,
// trace level (into TRACEMODE). The algorithm belongs to the caller.
struct KarviCommand {
    long long lower_bound = 0;
    IncompleteAlgorithm* algorithm = nullptr;
    int population = 1;
    int seed = 0;
    int trials = 0;
};
KarviCommand karvi_parse(char** words);

void executer_essai(OpProblem* problem, IncompleteAlgorithm* algorithm, Configuration** population, int population_size,
    int seed, int trial, std::vector<int>* initial);
void instanciation_aleatoire(OpProblem* problem, Configuration** population, int n);
void calcul_valeur_population(OpProblem* problem, Configuration** population, int n);

// Worst first, best last, equal evaluations in their order.
void populationsort(Configuration** population, int n);
int comparepopulation(const void* a, const void* b);
long long valeur_max(Configuration** population, int n);
long long valeur_min(Configuration** population, int n);
long long valeur_mediane(Configuration** population, int n);

void ecriture_meilleure_valeur(std::string& method, long long value, long long threshold, int64_t moves, int neighbours);
void ecriture_nb_tues(int n);
void ecriture_graine(int seed, int trial);
void ecriture_debut_resolution(long long worst, long long best, std::string& name);
void ecriture_fin_resolution(long long best);
void ecriture_stat_essai();
void ecriture_changement_seuil(long long threshold, long long delta, long long best, long long worst, long long median,
    int neighbours, int at_threshold);
void ecriture_fin_gww(int changes, int64_t moves);
void ecriture_fin_lsrun(double, double);
void ecriture_stat_probleme();
void ecriture_statistiques_global();
std::string ofile_name(int count, char** words);

#endif
