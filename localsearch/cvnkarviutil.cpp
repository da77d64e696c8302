/*
 * Turns the words of a solver command into a ready algorithm object, runs trials with it and
 * writes the results as text. Parsing moves one shared index forward through a null-terminated
 * word array: karvi_parse calls algo_creation, which goes on to algo_gww or algo_marche, and a
 * word that fails its check ends it with a KarviCommandError. executer_essai then prepares a
 * population, sorts it worst first and hands it to the algorithm. The writers take their figures
 * from their arguments and from Statistiques, and print nothing while ofile is null.
 */
#include "localsearch/cvnkarviutil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "localsearch/cvntimer.h"

// Null means no report. The writers test it themselves, so callers need not.
std::ostream* ofile = nullptr;

// ------------------------------------------------------------- command words

void removeSpaces(std::string& text)
{
    // Works in two passes: the loop shrinks each run of spaces to one, then the ends are trimmed.
    // "  a  b " becomes " a b " and then "a b". Only the space character counts; tabs are kept.
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ')
            out += c;
    if (!out.empty() && out.back() == ' ')
        out.pop_back();
    // Tested again after the pop above, because a text made only of spaces is already empty by
    // now.
    if (!out.empty() && out.front() == ' ')
        out.erase(0, 1);
    text = out;
}

std::string normaliseCommand(const std::string& command)
{
    // For a blank command find_first_not_of returns npos, and substr would throw on it; the min
    // turns that into the text's length, which gives an empty string.
    std::string text = command.substr(std::min(command.find_first_not_of(' '), command.size()));
    removeSpaces(text);
    return text;
}

// Returns the number of words, always one more than the number of separators: "a  b" split on a
// space gives "a", "" and "b", and an empty text gives one empty word. The caller owns the array
// and its strings and releases them with free_words.
int split(const char* text, char separator, char*** words)
{
    std::vector<std::string> parts;
    std::string current;
    for (const char* p = text; *p; p++) {
        if (*p == separator) {
            parts.push_back(current);
            current.clear();
        } else
            current += *p;
    }
    parts.push_back(current);
    char** result = new char*[parts.size() + 1];
    for (size_t i = 0; i < parts.size(); i++) {
        result[i] = new char[parts[i].size() + 1];
        std::memcpy(result[i], parts[i].c_str(), parts[i].size() + 1);
    }
    // The closing null is what next_word relies on to notice the end of the command; it is not
    // included in the returned count.
    result[parts.size()] = nullptr;
    *words = result;
    return (int)parts.size();
}

// Counterpart of split: both levels were made with new[], so both need delete[]. A null array is
// accepted and ignored.
void free_words(char** words, int count)
{
    if (!words)
        return;
    for (int i = 0; i < count; i++)
        delete[] words[i];
    delete[] words;
}

namespace {
// Order matters: the first 30 entries are walk methods and the last 7 are population methods, and
// is_population_method tells them apart by position alone. A new walk method goes before "gww",
// and both constants below must then grow by one.
const char* const METHODS[] = { "metropolis", "tabu", "incrtabu", "idw", "idwa", "idwb", "idwbsn", "idwgra", "idwgrb",
    "idwtabu", "idwatabu", "idwbtabu", "idwgratabu", "idwgrbtabu", "idwincrtabu", "idwaincrtabu", "idwbincrtabu",
    "idwgraincrtabu", "idwgrbincrtabu", "simann", "taburate", "descente", "greedy", "idwaminmax", "idwbminmax",
    "idwupk", "idwgrupk", "grwrate", "threshold", "random", "gww", "gww-nothreshold", "gww-killworst",
    "gww-adaptkillworst", "gww-mediandist", "gww-bestdist", "gww-adapt" };
const int NB_METHODS = 37;
const int NB_WALK_METHODS = 30;

bool among(const std::string& word, std::initializer_list<const char*> list)
{
    for (const char* w : list)
        if (word == w)
            return true;
    return false;
}

const std::string LONGUEUR_TABOUE = " longueur liste taboue ";
const std::string NB_TUES = " nb tu" KARVI_FFFD "s ";
}

void definir_liste_methodes(std::list<std::string>& methods)
{
    methods.clear();
    for (int i = 0; i < NB_METHODS; i++)
        methods.push_back(METHODS[i]);
}

// Searches only positions 30 to 36 of METHODS, so an unknown word gives false just as a walk
// method does.
bool is_population_method(const std::string& method)
{
    for (int i = NB_WALK_METHODS; i < NB_METHODS; i++)
        if (method == METHODS[i])
            return true;
    return false;
}

// Advances index before reading, so on return it stands on the word just read. Past the end it
// gives "" and never a null pointer, which makes the numeric readers report a missing argument as
// a bad number.
const char* next_word(char** words, int& index)
{
    // The loop below walks up from word 0 instead of testing words[wanted] at once: index keeps
    // growing after the end is reached, and reading beyond the closing null would leave the array.
    int wanted = ++index;
    for (int i = 0; i < wanted; i++)
        if (!words[i])
            return "";
    return words[wanted] ? words[wanted] : "";
}

int argument2ul(const char* word, const std::string& label)
{
    // Read as a signed 32-bit number: a larger word is refused, not wrapped.
    errno = 0;
    char* end = nullptr;
    long long v = strtoll(word, &end, 10);
    // Three refusals: no digits at all, which covers the empty word, a number too big for long
    // long, and one that does not fit an int. 2147483648 is therefore rejected, not turned into a
    // negative value.
    if (end == word || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        throw KarviCommandError("Erreur " + label + " pas un entier " + word + "\n");
    return (int)v;
}

double argument2d(const char* word, const std::string& label)
{
    // strtod reports a range error only through errno and does not clear an old one, so it has to
    // be reset first.
    errno = 0;
    char* end = nullptr;
    double v = strtod(word, &end);
    if (end == word || errno == ERANGE)
        throw KarviCommandError("Erreur " + label + " pas un nombre " + word + "\n");
    return v;
}

namespace {
// Marked noreturn since it always throws. It is a template so that int and double bounds are
// printed in their own format.
template <class T>
[[noreturn]] void outOfBounds(const char* word, const std::string& label, T min, T max)
{
    std::ostringstream message;
    message << "Erreur " << label << word << " doit " KARVI_FFFD "tre compris entre " << min << " et " << max;
    throw KarviCommandError(message.str());
}
}

double argument2bd(const char* word, const std::string& label, double min, double max)
{
    double v = argument2d(word, label);
    // Written as a negated "inside" test so that NaN, which strtod accepts as a word and which
    // fails both comparisons, is refused as well.
    if (!(v >= min && v <= max))
        outOfBounds(word, label, min, max);
    return v;
}

// Both ends are allowed. Callers pass 0 and 1 for switches, and 2147483647 as the upper end when
// only the lower one matters.
int argument2bul(const char* word, const std::string& label, int min, int max)
{
    int v = argument2ul(word, label);
    if (v < min || v > max)
        outOfBounds(word, label, min, max);
    return v;
}

// The label serves as the whole start of the error text, followed by the offending word; no
// "Erreur" prefix is added here.
std::string argument2lp(const char* word, const std::string& label, std::list<std::string>& methods)
{
    if (std::find(methods.begin(), methods.end(), std::string(word)) == methods.end())
        throw KarviCommandError(label + word + "\n");
    return word;
}

// The bound is stored as long long but read through argument2ul, so the command can only give
// values of 32-bit size.
void arguments_borneinf(char** words, int& index, long long& lower)
{
    lower = argument2ul(next_word(words, index), " borne inferieure ");
}

// Sets the global trace level directly, so it stays in force after the parse, for later runs too.
void arguments_tracemode(char** words, int& index)
{
    TRACEMODE = argument2ul(next_word(words, index), "indicateur trace ");
}

int arguments_arret(char** words, int& index) { return argument2ul(next_word(words, index), " arret 1re sol"); }
double arguments_tempscpu(char** words, int& index) { return argument2d(next_word(words, index), " max temps cpu"); }
int arguments_algorithme(char** words, int& index) { return argument2ul(next_word(words, index), "longueur marche "); }
double arguments_metropolis(char** words, int& index) { return argument2d(next_word(words, index), " temperature "); }
int arguments_tabu(char** words, int& index) { return argument2ul(next_word(words, index), LONGUEUR_TABOUE); }
double arguments_recuit(char** words, int& index) { return argument2d(next_word(words, index), " temperature initiale "); }
int arguments_marcheseuil(char** words, int& index) { return argument2ul(next_word(words, index), " seuil debut  "); }
double arguments_grwrate(char** words, int& index) { return argument2bd(next_word(words, index), "taux voisinage ", 0, 1); }
double arguments_gww_distance_median(char** words, int& index)
{
    return argument2bd(next_word(words, index), " facteur distance median ", 0, 1);
}
double arguments_gww_distance_meilleur(char** words, int& index)
{
    return argument2bd(next_word(words, index), " facteur distance meilleur ", 0, 1);
}
int arguments_gww_adaptatif(char** words, int& index) { return argument2ul(next_word(words, index), NB_TUES); }
// Reads two words, the killed count first; the order of these calls is the order of the words in
// the command.
void arguments_gww_sans_seuil(char** words, int& index, int& killed, int& iterations)
{
    killed = argument2ul(next_word(words, index), NB_TUES);
    iterations = argument2ul(next_word(words, index), " nb iterations ");
}
std::string arguments_gww_marche(char** words, int& index, std::list<std::string>& methods)
{
    return argument2lp(next_word(words, index), " methode marche non implant" KARVI_FFFD "e ", methods);
}

// Reads, in order, the walk length, the strategy's own parameters, two flag words, the minimum and
// maximum neighbours, the exhaustion value and the dynamic switch. How many words it consumes thus
// depends on the method. The caller owns the returned walk.
LSAlgorithm* algo_marche(char** words, int& index, std::string& method, int for_population)
{
    int length = arguments_algorithme(words, index);
    // Held in a unique_ptr because many reads below can throw; the strategy is then freed during
    // unwinding.
    std::unique_ptr<Metaheuristic> strategy;
    double rate = 0;
    const std::string& m = method;
    if (m == "metropolis")
        strategy.reset(new Metropolis(arguments_metropolis(words, index)));
    else if (m == "tabu")
        strategy.reset(new TabuSearch(arguments_tabu(words, index)));
    else if (m == "incrtabu")
        strategy.reset(new IncrTabuSearch(arguments_tabu(words, index)));
    else if (among(m, { "idwtabu", "idwatabu", "idwbtabu", "idwgratabu", "idwgrbtabu" }))
        strategy.reset(new TabuGreedySearch(arguments_tabu(words, index)));
    else if (among(m, { "idwincrtabu", "idwaincrtabu", "idwbincrtabu", "idwgraincrtabu", "idwgrbincrtabu" }))
        strategy.reset(new IncrTabuGreedySearch(arguments_tabu(words, index)));
    else if (m == "simann")
        strategy.reset(new SimulatedAnnealing(arguments_recuit(words, index), length));
    else if (m == "threshold")
        strategy.reset(new ThresholdAccepting(arguments_marcheseuil(words, index), length));
    else if (m == "taburate") {
        // The two rates come before the tabu length in the command, so they are read into
        // variables first. Calling the readers inside the constructor's argument list would leave
        // their order unspecified.
        double pd = argument2bd(next_word(words, index), " Pd ", 0, 1);
        double p0 = argument2bd(next_word(words, index), " P0 ", 0, 1);
        strategy.reset(new TabuAcceptingrate(arguments_tabu(words, index), (float)pd, (float)p0));
    } else if (m == "grwrate") {
        rate = arguments_grwrate(words, index);
        strategy.reset(new GreedySearch);
    } else if (m == "random")
        strategy.reset(new RandomSearch);
    else if (is_population_method(m))
        strategy.reset(new Metaheuristic);
    else
        strategy.reset(new GreedySearch);

    // An ordinary comparison, not a checked argument: a word other than "cv" simply switches the
    // option off, but it still uses up one position. The next line treats "mc" in the same way.
    int conflict_only = std::string(next_word(words, index)) == "cv";
    int min_conflict = std::string(next_word(words, index)) == "mc";
    int minn = argument2ul(next_word(words, index), " nombre minimum de voisins ");
    int maxn = argument2ul(next_word(words, index), "nombre maximum de voisins ");
    int exhaustion = argument2bul(next_word(words, index), "indicateur epuisement voisinage", 0, 2147483647);
    int dynamic = argument2bul(next_word(words, index), " voisinage dynamique", 0, 1);

    std::unique_ptr<NeighborhoodSearch> nbh;
    if (dynamic == 1)
        nbh.reset(new DynamicNeighborhoodSearch(minn, maxn, exhaustion, conflict_only, min_conflict, rate));
    else if (m == "idwbsn")
        nbh.reset(new DynamicSpareneighbor(minn, maxn, exhaustion, conflict_only, min_conflict, rate));
    else
        nbh.reset(new NeighborhoodSearch(minn, maxn, exhaustion, conflict_only, min_conflict, rate));
    // Population methods need the variant whose isfeasible compares moves with the threshold; a
    // lone walk accepts every move as feasible.
    LSAlgorithm* walk = for_population ? new LSAlgorithmGWW(length) : new LSAlgorithm(length);
    // Ownership passes on only now, when no further parsing can fail.
    walk->neighbourhood = nbh.release();
    walk->strategy = strategy.release();
    return walk;
}

// Reads the five settings common to the population methods, then the variant's own parameters,
// then the walk word and the whole walk description. The caller must have checked that method is a
// population method, as the last branch takes any word left over as gww-bestdist.
GWWAlgorithm* algo_gww(char** words, int& index, std::string& method, int& population, std::list<std::string>& methods)
{
    // At least one particle is required, because executer_essai reads the last element of the
    // population.
    population = argument2bul(next_word(words, index), " nombre particules ", 1, 2147483647);
    int regroup = argument2bul(next_word(words, index), " test regroupement ", 0, 1);
    int lastmove = argument2bul(next_word(words, index), " baisse dernier mouvement ", 0, 1);
    int elitism = argument2bul(next_word(words, index), " indicateur elitisme ", 0, 1);
    int stagnation = argument2bul(next_word(words, index), " indicateur arret stagnation ", 0, 1);
    std::unique_ptr<GWWAlgorithm> algo;
    const std::string& m = method;
    const std::string descente = " facteur descente seuil ";
    if (m == "gww" || m == "gww-killworst") {
        double factor = argument2bd(next_word(words, index), descente, 0, 1);
        long long lower = argument2ul(next_word(words, index), " borne inferieure ");
        if (m == "gww")
            algo.reset(new StandardGWWAlgorithm(population, regroup, lastmove, elitism, stagnation, factor, lower));
        else
            algo.reset(new FastStandardGWWAlgorithm(population, regroup, lastmove, elitism, stagnation, factor, lower));
    } else if (m == "gww-nothreshold") {
        int killed, iterations;
        arguments_gww_sans_seuil(words, index, killed, iterations);
        algo.reset(new NothresholdGWWAlgorithm(population, regroup, lastmove, elitism, stagnation, killed, iterations));
    } else if (m == "gww-adapt") {
        // The adaptive variants read the particle at position killed - 1.
        int killed = argument2bul(next_word(words, index), NB_TUES, 1, population);
        algo.reset(new AdaptiveGWWAlgorithm(population, regroup, lastmove, elitism, stagnation, killed));
    } else if (m == "gww-adaptkillworst") {
        // Both counts are checked against the population size, but not against each other.
        int killed = argument2bul(next_word(words, index), NB_TUES, 1, population);
        int maxkilled = argument2bul(next_word(words, index), " nb tu" KARVI_FFFD "s max ", 1, population);
        double factor = argument2bd(next_word(words, index), descente, 0, 1);
        algo.reset(new FastAdaptGWWAlgorithm(population, regroup, lastmove, elitism, stagnation, killed, maxkilled, factor));
    } else if (m == "gww-mediandist") {
        double factor = arguments_gww_distance_median(words, index);
        algo.reset(new MedianAdaptGWWAlgorithm(population, regroup, lastmove, elitism, stagnation, factor));
    } else {
        double factor = arguments_gww_distance_meilleur(words, index);
        algo.reset(new BestAdaptGWWAlgorithm(population, regroup, lastmove, elitism, stagnation, factor));
    }
    // The accepted list is the full one, so a population word is valid here too; algo_marche then
    // gives the walk a strategy that accepts every move.
    std::string walkWord = arguments_gww_marche(words, index, methods);
    // The walk belongs to a population, hence the final 1. If this call throws, the unique_ptr
    // releases the half-built algorithm.
    algo->walk = algo_marche(words, index, walkWord, 1);
    // The walk gets the name of the population method, not of its own walk word, so that both
    // objects carry the same method name.
    algo->walk->method_name = method;
    return algo.release();
}

// Reads the seed, the number of trials and the method word, then leaves the remaining words to the
// matching builder. The caller owns the result.
IncompleteAlgorithm* algo_creation(char** words, int& index, int& population, int& seed, int& trials)
{
    seed = argument2ul(next_word(words, index), " graine du g" KARVI_FFFD "n" KARVI_FFFD "rateur al" KARVI_FFFD "atoire de la m" KARVI_FFFD "thode ");
    trials = argument2bul(next_word(words, index), " nombre d'essais ", 0, 2147483647);
    std::list<std::string> methods;
    definir_liste_methodes(methods);
    // An unknown method stops here, so the builders below only ever see names from METHODS.
    std::string method = argument2lp(next_word(words, index), "methode non implantee ", methods);
    IncompleteAlgorithm* algo;
    if (is_population_method(method))
        algo = algo_gww(words, index, method, population, methods);
    else {
        // A single walk is handled as a population of one, which lets executer_essai treat both
        // kinds alike.
        population = 1;
        algo = algo_marche(words, index, method, 0);
    }
    algo->method_name = method;
    return algo;
}

KarviCommand karvi_parse(char** words)
{
    KarviCommand command;
    // next_word advances first, so words[3] is the first one read: the lower bound at 3, the seed
    // at 4, the trials at 5 and the method at 6. The trace level follows the algorithm's last
    // parameter.
    int index = 2;
    arguments_borneinf(words, index, command.lower_bound);
    // Kept in a unique_ptr until the trace word has been read, since a bad one throws and the
    // algorithm would otherwise leak.
    std::unique_ptr<IncompleteAlgorithm> algo(algo_creation(words, index, command.population, command.seed, command.trials));
    arguments_tracemode(words, index);
    command.algorithm = algo.release();
    return command;
}

// ------------------------------------------------------------------- trials

void instanciation_aleatoire(OpProblem* problem, Configuration** population, int n)
{
    for (int i = 0; i < n; i++)
        problem->random_configuration(population[i]);
}

// Must run before populationsort, which compares only the stored evaluations and does not compute
// them.
void calcul_valeur_population(OpProblem* problem, Configuration** population, int n)
{
    for (int i = 0; i < n; i++)
        population[i]->evaluation = problem->config_evaluation(population[i]);
}

// Runs one trial from start to finish. The population array must already hold population_size
// allocated configurations; their contents are overwritten.
void executer_essai(OpProblem* problem, IncompleteAlgorithm* algorithm, Configuration** population, int population_size,
    int seed, int trial, std::vector<int>* initial)
{
    // Added in 64 bits, since seed plus trial could overflow an int.
    long long trialSeed = (long long)seed + trial;
    // Both C generators are seeded, as drand48 and rand keep separate states. Seed 5 with trial 2
    // gives 7, so a trial can be repeated alone from its number.
    srand48((long)trialSeed);
    srand((unsigned int)trialSeed);
    // Has to come before the write to trial_best[trial] below, because the per-trial vectors grow
    // only as trials are begun.
    Statistiques->init_try(trial);
    start_timers();
    instanciation_aleatoire(problem, population, population_size);
    // Only the first trial starts from the given values, and only in particle 0. They replace a
    // random configuration, so if initial is shorter than the problem, the remaining variables
    // keep their random values.
    if (trial == 0 && initial && !initial->empty())
        for (int v = 0; v < population[0]->size && v < (int)initial->size(); v++)
            population[0]->value_index[v] = (*initial)[v];
    calcul_valeur_population(problem, population, population_size);
    // After the sort, the last particle has the smallest evaluation. It becomes the best found so
    // far and the trial's first best value, and both are set before the search runs.
    populationsort(population, population_size);
    problem->best_found->copy_element(population[population_size - 1]);
    algorithm->initthreshold(population, population_size);
    Statistiques->trial_best[trial] = population[population_size - 1]->evaluation;
    algorithm->run(problem, population);
    stop_timers(VIRTUAL);
}

// Comparator in the qsort style, whose arguments point to array elements that are themselves
// pointers. The signs are reversed to put larger evaluations first.
int comparepopulation(const void* a, const void* b)
{
    const Configuration* x = *static_cast<Configuration* const*>(a);
    const Configuration* y = *static_cast<Configuration* const*>(b);
    if (x->evaluation < y->evaluation)
        return 1;
    if (x->evaluation > y->evaluation)
        return -1;
    return 0;
}

void populationsort(Configuration** population, int n)
{
    // A comparison that never says "less" is no order for qsort: stable sort.
    std::stable_sort(population, population + n,
        [](const Configuration* x, const Configuration* y) { return x->evaluation > y->evaluation; });
}

// This and the two functions below only pick a position, so they need a non-empty array already
// sorted by populationsort. For 9, 7, 4, 2 the maximum is 9, the minimum 2 and the median, at
// position 2, is 4.
long long valeur_max(Configuration** population, int n) { return population[0]->evaluation; }
long long valeur_min(Configuration** population, int n) { return population[n - 1]->evaluation; }
long long valeur_mediane(Configuration** population, int n) { return population[n / 2]->evaluation; }

// ------------------------------------------------------------------ writers

void ecriture_meilleure_valeur(std::string& method, long long value, long long threshold, int64_t moves, int neighbours)
{
    if (!ofile)
        return;
    *ofile << " meilleure valeur " << value;
    // The middle field depends on the method: the threshold for these names, an iteration number
    // for gww-nothreshold, where moves carries that number, and a move count otherwise.
    if (among(method, { "gww", "gww-killworst", "gww-adapt", "gww-adaptkillworst", "gww-mediandist", "gww-bestdist" }))
        *ofile << " valeur seuil " << threshold;
    else if (method == "gww-nothreshold")
        *ofile << " iteration " << moves;
    else
        *ofile << " nb mouvements " << moves;
    *ofile << " temps " << Statistiques->trial_time[Statistiques->current_trial] << " voisinage " << neighbours << std::endl;
}

void ecriture_nb_tues(int n)
{
    if (ofile)
        *ofile << " nombre particules redistribu" KARVI_FFFD "es " << n << std::endl;
}

void ecriture_graine(int seed, int trial)
{
    if (ofile)
        *ofile << " essai n. " << trial << " graine " << seed << std::endl;
}

void ecriture_debut_resolution(long long worst, long long best, std::string&)
{
    if (ofile)
        *ofile << "configuration initiale : " << " pire valeur  " << worst << " meilleure valeur " << best << std::endl;
}

void ecriture_fin_resolution(long long best)
{
    if (!ofile)
        return;
    int t = Statistiques->current_trial;
    *ofile << "meilleure valeur --------->  " << best << " " << " nb mouvements " << Statistiques->trial_moves[t] << "  "
           << " nb descentes " << Statistiques->trial_descents[t] << "  " << " nb remontees "
           << Statistiques->trial_ascents[t] << "  " << std::endl;
}

void ecriture_stat_essai()
{
    if (ofile)
        *ofile << " Temps essai: " << Statistiques->trial_time[Statistiques->current_trial] << std::endl;
}

// Closes a trial: adds the user and system times from the timers, counts a success when value
// equals the trial's best, and extends the running total. The figures are updated even when there
// is no output stream.
void Stat_GWW::execution_report(int trial, long long value)
{
    trial_time[trial] += (float)(virtual_ulapse + virtual_slapse);
    if (value == trial_best[trial])
        successes[current_problem]++;
    if (ofile)
        *ofile << " Temps essai: " << trial_time[trial] << std::endl;
    total_time += trial_time[trial];
    if (ofile)
        *ofile << " temps total execution " << total_time << std::endl;
}

void ecriture_changement_seuil(long long threshold, long long delta, long long best, long long worst, long long median,
    int neighbours, int at_threshold)
{
    if (ofile)
        *ofile << " --- seuil " << threshold << " delta " << delta << " meilleur " << best << " pire " << worst
               << " mediane " << median << " au seuil " << at_threshold << " voisins test" KARVI_FFFD "s " << neighbours
               << std::endl;
}

void ecriture_fin_gww(int changes, int64_t moves)
{
    if (!ofile)
        return;
    *ofile << " Fin GWW  : nombre de changements de seuil : " << changes << std::endl;
    *ofile << " nombre total de mouvements : " << moves << std::endl;
}

// Prints only at trace level 2, and then the last 100 recorded moves at most, oldest first. With
// 250 records it starts at index 150; the size test avoids an unsigned subtraction below zero when
// there are fewer than 100.
void ecriture_fin_lsrun(double, double)
{
    if (!ofile || TRACEMODE != 2)
        return;
    *ofile << " valeurs   et nb-voisins ";
    const std::vector<long long>& e = Statistiques->recent_evaluations;
    const std::vector<int>& nb = Statistiques->recent_neighbours;
    size_t from = e.size() > 100 ? e.size() - 100 : 0;
    for (size_t i = from; i < e.size(); i++)
        *ofile << e[i] << "  " << nb[i] << "  " << std::endl;
}

namespace {
const std::string RULE(74, '=');
}

// Summarises the trials run so far and stores the means in Statistiques as a side effect. Because
// it returns early without a stream, those means are only filled in when output is on.
void ecriture_stat_probleme()
{
    if (!ofile)
        return;
    Stat_GWW* s = Statistiques;
    *ofile << RULE << std::endl;
    // Uses the trials really begun, not nb_trials, so a problem stopped early is averaged over the
    // right number.
    int t = s->trials_run;
    // Leaving here also protects the divisions by t and the reads of trial_best[0] below.
    if (t == 0) {
        *ofile << " Interruption !! " << std::endl;
        return;
    }
    *ofile << " " << s->successes[s->current_problem] << " essais avec solutions sur " << t << " essais. " << std::endl;
    // Smaller is better, so the smallest value is printed as the best trial and the largest as the
    // worst.
    long long largest = s->trial_best[0], smallest = s->trial_best[0];
    double sum = 0, moves = 0, time = 0, changes = 0;
    for (int i = 0; i < t; i++) {
        largest = std::max(largest, s->trial_best[i]);
        smallest = std::min(smallest, s->trial_best[i]);
        sum += (double)s->trial_best[i];
        moves += (double)s->trial_moves[i];
        time += s->trial_time[i];
    }
    changes = s->threshold_changes;
    s->mean_best = (float)(sum / t);
    s->mean_moves = moves / t;
    double deviation = 0;
    for (int i = 0; i < t; i++)
        deviation += ((double)s->trial_best[i] - sum / t) * ((double)s->trial_best[i] - sum / t);
    // Population standard deviation, divided by t and not t - 1: bests of 4 and 6 have mean 5 and
    // deviation 1, and a single trial gives 0.
    deviation = std::sqrt(deviation / t);
    s->mean_time = (float)(time / t);
    // The cast drops the fraction: 5 changes over 2 trials give 2, while 1 change over 2 trials
    // gives 0 and the line is left out.
    long long meanChanges = (long long)(changes / t);
    *ofile << " Meilleur essai : " << smallest << std::endl;
    *ofile << " Plus mauvais : " << largest << std::endl;
    *ofile << " Moyenne : " << s->mean_best << std::endl;
    *ofile << " Ecart type : " << deviation << std::endl;
    *ofile << " Temps essai moyen: " << s->mean_time << std::endl;
    if (meanChanges != 0)
        *ofile << " Nb changements seuil moyen : " << meanChanges << std::endl;
    *ofile << " Nb mouvements moyen : " << s->mean_moves << std::endl;
    *ofile << RULE << std::endl << std::endl;
}

// Covers problems 0 to current_problem. For the total of trials, earlier ones count nb_trials each
// and the current one its trials_run: at problem index 2 with 10 trials each and 4 run, that is
// 24.
void ecriture_statistiques_global()
{
    if (!ofile)
        return;
    Stat_GWW* s = Statistiques;
    int p = s->current_problem;
    int solved = 0;
    long long total = 0;
    for (int i = 0; i <= p; i++) {
        solved += s->successes[i] > 0;
        total += s->successes[i];
    }
    *ofile << RULE << std::endl;
    *ofile << solved << " problemes avec solution(s) sur " << p + 1 << " problemes " << std::endl;
    *ofile << " Succes par probleme : | ";
    for (int i = 0; i <= p; i++)
        *ofile << s->successes[i] << " | ";
    *ofile << std::endl;
    *ofile << " Nb succes " << total << " sur " << (long long)p * s->nb_trials + s->trials_run << " essais " << std::endl;
    // Skipped without a success, to avoid dividing by zero. The time shared out is that of all
    // reported trials, failed ones included.
    if (total > 0)
        *ofile << " temps moyen pour un succes " << s->total_time / total << std::endl;
    *ofile << " Temps total : " << s->total_time << std::endl;
    *ofile << RULE << std::endl;
}

// Joins the words from position 2 on with dashes: for a third word "pb" followed by "0" and "7"
// the name is "results/pb-0-7". With two words or fewer only the directory part remains.
std::string ofile_name(int count, char** words)
{
    std::string name = std::string("results/") + (count > 2 ? words[2] : "");
    for (int i = 3; i < count; i++)
        name += std::string("-") + words[i];
    return name;
}
