// Fiber context switch. A suspended fiber's stack holds, from its saved stack pointer upward:
// MXCSR (4 bytes) and the x87 control word (2 bytes) in one 8-byte slot, r15, r14, r13, r12,
// rbx, rbp and the return address. Every suspended fiber has this shape, so one set of unwind
// directives describes the switch on either side of the stack change.

    .text

// void plat_fiber_swap(void** save, void* to): saves the calling fiber's context, stores its
// stack pointer in *save and resumes the fiber whose stack pointer is to.
    .globl plat_fiber_swap
    .hidden plat_fiber_swap
    .type plat_fiber_swap, @function
    .p2align 4
plat_fiber_swap:
    .cfi_startproc
    pushq %rbp
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbp, 0
    pushq %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset rbx, 0
    pushq %r12
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r12, 0
    pushq %r13
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r13, 0
    pushq %r14
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r14, 0
    pushq %r15
    .cfi_adjust_cfa_offset 8
    .cfi_rel_offset r15, 0
    subq $8, %rsp
    .cfi_adjust_cfa_offset 8
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    .cfi_adjust_cfa_offset -8
    popq %r15
    .cfi_adjust_cfa_offset -8
    .cfi_restore r15
    popq %r14
    .cfi_adjust_cfa_offset -8
    .cfi_restore r14
    popq %r13
    .cfi_adjust_cfa_offset -8
    .cfi_restore r13
    popq %r12
    .cfi_adjust_cfa_offset -8
    .cfi_restore r12
    popq %rbx
    .cfi_adjust_cfa_offset -8
    .cfi_restore rbx
    popq %rbp
    .cfi_adjust_cfa_offset -8
    .cfi_restore rbp
    ret
    .cfi_endproc
    .size plat_fiber_swap, .-plat_fiber_swap

// First code of a new fiber, entered by the return of plat_fiber_swap with the fiber's record in
// r12 and a 16-byte aligned stack. The outermost frame of the fiber's stack.
    .globl plat_fiber_boot
    .hidden plat_fiber_boot
    .type plat_fiber_boot, @function
    .p2align 4
plat_fiber_boot:
    .cfi_startproc
    .cfi_undefined rip
    xorl %ebp, %ebp
    movq %r12, %rdi
    call plat_fiber_main@PLT
    ud2
    .cfi_endproc
    .size plat_fiber_boot, .-plat_fiber_boot

    .section .note.GNU-stack,"",@progbits
