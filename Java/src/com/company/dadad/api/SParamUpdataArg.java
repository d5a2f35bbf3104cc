package com.company.dadad.api;

import java.util.ArrayList;

/** Features of a camera changed: their names, and whether polling found the change. */
public class SParamUpdataArg {
    public boolean isPoll;
    public ArrayList<String> paramNamesList;

    public SParamUpdataArg() {}
}
