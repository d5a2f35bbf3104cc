package com.company.dadad.test;

/** Answers getValue() as a node-type enumeration does, with any value: the embedded tests' type out of range. */
public final class NodeTypeStandIn {
    private final int value;

    public NodeTypeStandIn(int value) {
        this.value = value;
    }

    public int getValue() {
        return value;
    }
}
