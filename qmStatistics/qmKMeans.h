// qmKMeans: weighted k-means (Lloyd's iteration) from caller-chosen initial
// means: assign every sample to the nearest mean (ties to the lower index),
// move every mean to the weighted mean of its samples, repeat until no
// sample changes cluster. There is no iteration limit.
//
// A cluster that receives no sample, or whose weights sum to 0, keeps its
// previous mean: it has no mean of its own to move to.
//
// Configure with setDimension and setClusterCount, then load with
// setSampleCount, setSample, setSampleWeight and setClusterMean. Loading the
// same or a smaller sample count again reuses the arrays (no allocation).
// Setters ignore calls before the object is configured and out-of-range
// indices.
#pragma once

#include <iosfwd>

#include "DivozAdor/qmReal"
#include "DivozAdor/qmVectorRef.h"

class qmKMeans {
  public:
    int dimension = 0;
    int clusterCount = 0;
    int* clusterValid = nullptr;  // samples assigned at the last mean update
    qmVectorRef* clusters = nullptr;
    real* clusterData = nullptr;
    int sampleCount = 0;
    int* sampleMap = nullptr;  // cluster of each sample, -1 = not assigned
    real* sampleWeights = nullptr;
    qmVectorRef* samples = nullptr;
    real* sampleData = nullptr;

    qmKMeans() = default;
    qmKMeans(const qmKMeans&) = delete;
    qmKMeans& operator=(const qmKMeans&) = delete;
    ~qmKMeans();

    void setDimension(int dim);
    void setClusterCount(int M);
    // New arrays when N differs from the count (map -1, weights 0); the
    // sample values are discarded (set to 0) in every case.
    void setSampleCount(int N);

    void setClusterMean(int i, const qmVectorRef& m);
    // Copies s in and marks the sample unassigned.
    void setSample(int i, const qmVectorRef& s);
    void setSampleWeight(int i, real w);

    void cluster();
    // One assignment pass; the number of samples whose cluster changed.
    int reclassify();
    void updateClusterMean(int i);
    // Index of the nearest mean (squared Euclidean distance).
    int findClosestClass(qmVectorRef& s);

    // Each sample's cluster followed by two blanks; no line end.
    std::ostream& printClassification(std::ostream& os);
    std::ostream& print(std::ostream& os);

  private:
    bool configured() const { return dimension > 0 && clusterCount > 0 && sampleCount > 0; }
    void attachClusters();
    void attachSamples();

    int sampleCapacity = 0;      // entries of sampleMap, sampleWeights, samples
    int sampleDataCapacity = 0;  // reals of sampleData
};
