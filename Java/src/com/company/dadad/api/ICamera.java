package com.company.dadad.api;

/** A camera as the application holds it: the handle that the natives of its camera take. */
public interface ICamera {
    /** The camera handle; 0 for none. */
    long getHandle();
}
